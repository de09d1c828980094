#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class PictureButton;
class QToolButton;

// The login window: borderless, always on top, on screen from the start.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QComboBox* AcademyCombo = nullptr;
    QLineEdit* EditId = nullptr;
    QLineEdit* EditPw = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    PictureButton* Image2 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QLabel* Label1 = nullptr;

    // Fills AcademyCombo: the placeholder and the five branches, each item
    // carrying its academy code (its index as decimal text).
    void fillAcademies(const QStringList& branches);

protected:
    void paintEvent(QPaintEvent* event) override;
};
