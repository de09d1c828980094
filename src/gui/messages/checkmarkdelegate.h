#pragma once

#include <QStyledItemDelegate>

// The check-mark column of the received list: "1" drawn as a ticked box,
// anything else as an empty one.
class CheckMarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
