#include "gui/widgets/readout.h"

#include <QLabel>

namespace readout {

void label(QLabel* label, const QString& what)
{
    // A name of its own would hide the label's text.
    label->setAccessibleName(QString());
    label->setAccessibleDescription(what);
}

void painted(QWidget* widget, const QString& what, const QString& text)
{
    widget->setAccessibleDescription(what);
    setText(widget, text);
}

void setText(QWidget* widget, const QString& text)
{
    // setAccessibleName sends the change to the accessibility bus itself;
    // a clock that repaints the same second sends nothing.
    if (widget->accessibleName() != text)
        widget->setAccessibleName(text);
}

} // namespace readout
