/*
 * Paints a cell as a centred check box instead of its text, letting the style draw the item
 * background first so that selection and hover colours remain visible beneath it.
 */
#include "gui/messages/checkmarkdelegate.h"

#include <QApplication>
#include <QPainter>

void CheckMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Cleared after initStyleOption, which fills in the text; otherwise "0" or "1" would show
    // behind the box.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    QStyleOptionButton box;
    const int side = qMin(option.rect.height(), 14);
    box.rect = QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
    box.state = QStyle::State_Enabled
        | (index.data().toString() == QLatin1String("1") ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}
