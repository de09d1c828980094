#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

// The bold captions that are on screen before the login (the titles and the
// picture buttons' captions) are drawn from pictures made beforehand by
// tests/shell/tst_captions, pixel for pixel what the live drawing gives. The
// bold Korean face's first use costs the process 2.5 MB (docs/startup.md);
// with the pictures it is first used after the login, when the pictures'
// colours change. A caption without a picture, a screen scaled above 1, and a
// system whose text comes out different from the one the pictures were made
// on (told by one line drawn both ways) are drawn live.
namespace captionpictures {

// Draws text in rect with the painter's font and pen, as QPainter::drawText
// does. look names everything else the caption's pixels depend on (the
// widget's kind and size and the colours under the text); with the text,
// rect, flags, font and pen it picks the picture.
void drawText(QPainter& painter, const QWidget* widget, const QRectF& rect, int flags, const QString& text,
              const QString& look);

// For making and checking the pictures: every caption is drawn live and told
// to the recorder (its widget, the picture's resource name, and the rect in the
// widget that the picture covers, margins of antialiasing included).
struct Recorded {
    const QWidget* widget = nullptr;
    QString name;
    QRect rect;
};
void recordLive(std::function<void(const Recorded&)> recorder);
void stopRecording();

// The resource folder of the pictures, and the name of the line that tells
// whether this system draws text as the pictures' did.
QString folder();
QString probeName();
// That line, drawn live.
QImage drawProbe();
// Whether this system draws that line as the stored one: the pictures are used.
bool drawsAsPictures();

} // namespace captionpictures
