#pragma once

#include <QString>

class QLabel;
class QWidget;

// What a student reads on screen is read the same way through accessibility
// (a screen reader, or a driver from outside). A display is named by the text
// it shows, so that its name is what a sighted student reads and changes with
// it (each change announced), and described by what the text is ("오늘 날짜").
// The controls a student acts on keep names that tell their role.
namespace readout {

// A label that shows a value: its own text is its name, which Qt announces at
// every setText; what it shows becomes its description.
void label(QLabel* label, const QString& what);

// A widget whose text is painted (a clock, a page's title, a picture): the
// text it shows as its name, what it is (or the heading it sits under) as its
// description.
void painted(QWidget* widget, const QString& what, const QString& text);

// The painted text has changed: its name follows (announced when it differs).
void setText(QWidget* widget, const QString& text);

} // namespace readout
