/*
 * Shows modal boxes and file choosers over the active window, each call blocking until the user
 * has answered. The plain messages share showBox, which drops the result since OK is the sole
 * button. The questions build their own box because they need to know which button ended it.
 */
#include "gui/widgets/messagedialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

static void showBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void MessageDialogs::notice(const QString& text)
{
    showBox(QMessageBox::NoIcon, QApplication::applicationName(), text);
}

void MessageDialogs::error(const QString& text)
{
    showBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void MessageDialogs::okBox(const QString& text)
{
    showBox(QMessageBox::NoIcon, QStringLiteral("OK"), text);
}

bool MessageDialogs::confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erase Question"), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Escape or closing the box counts as No, the box's only rejecting button, so nothing but Yes
    // gives true.
    return box.exec() == QMessageBox::Yes;
}

bool MessageDialogs::question(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
}

QString MessageDialogs::chooseFolder(const QString& title)
{
    // Cancelling gives a null string, so an empty result means no choice was made.
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title);
}

QString MessageDialogs::chooseFile(const QString& title)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title);
}
