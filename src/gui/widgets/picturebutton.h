#pragma once

#include <QColor>
#include <QWidget>

// A picture that reacts to clicks, as the windows use them for every command.
// The picture is painted here (a rounded face with its caption), so the
// program carries no artwork files. objectName is the control's designer
// name; the accessible name tells its role in Korean.
class PictureButton : public QWidget {
    Q_OBJECT
public:
    PictureButton(const QString& objectName, const QString& accessibleName, const QString& caption, QWidget* parent,
                  const QColor& face = QColor(46, 111, 186));

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    void setFace(const QColor& face);
    // Clicks the picture as a person would (used by tests and keyboard users).
    void click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void describeCaption();

    QString m_caption;
    QColor m_face;
};
