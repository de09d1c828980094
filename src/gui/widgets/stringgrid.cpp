/*
 * Keeps a table addressed by column and grid row, where grid row 0 is the header and grid row n is
 * table row n - 1. Each method converts between the two numberings at its border with Qt, and
 * cellSelected carries the grid row. Tooltips for cells and for the header arrive by separate
 * events, but both end in showToolTip, which shows a text only if isCut finds it wider than its
 * room at that moment.
 */
#include "gui/widgets/stringgrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QToolTip>

StringGrid::StringGrid(const QString& objectName, QWidget* parent) : QTableWidget(parent)
{
    setObjectName(objectName);
    setAccessibleName(objectName);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumSectionSize(10);
    horizontalHeader()->setFixedHeight(20);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setHighlightSections(false);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFont(gridFont());
    // The header is a widget of its own, so its tooltip events do not reach this grid's
    // viewportEvent and have to be filtered.
    horizontalHeader()->viewport()->installEventFilter(this);
    setRowCount(1);
    // cellPressed also comes for the cell that is already current, and not when code moves the
    // current cell, unlike currentCellChanged.
    connect(this, &QTableWidget::cellPressed, this,
            [this](int row, int column) { emit cellSelected(column, row + 1); });
}

QFont StringGrid::gridFont()
{
    // At 10 pixels, 2024-12-01 takes 52 pixels in DejaVu Sans Condensed and
    // NanumBarunGothic draws the Hangul beside it at the same size; the names
    // are tried in this order for each character, the last two being the
    // Korean fonts of Windows. Where the first font is missing and a date
    // comes out wider, the text is a pixel smaller.
    constexpr int dateRoom = 60 - 1 - 2 * 3; // a 60-pixel cell less its grid line and text margins
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("NanumBarunGothic"),
                      QStringLiteral("NanumGothic"), QStringLiteral("Gulim"), QStringLiteral("Malgun Gothic")});
    font.setPixelSize(10);
    // The room is 53 pixels: a date 52 wide keeps size 10, one 54 wide drops to 9.
    if (QFontMetrics(font).horizontalAdvance(QStringLiteral("0000-00-00")) > dateRoom)
        font.setPixelSize(9);
    return font;
}

void StringGrid::setColumns(const QStringList& headers, const QList<int>& widths)
{
    setColumnCount(headers.size());
    setHorizontalHeaderLabels(headers);
    // Stops at the shorter list, so columns without a given width keep the one they have.
    for (int c = 0; c < widths.size() && c < headers.size(); ++c)
        setColumnWidth(c, widths.at(c));
}

void StringGrid::setHeaderColour(const QColor& colour)
{
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; border: 1px solid #a0a0a0; }").arg(colour.name()));
}

void StringGrid::setGridRowCount(int rows)
{
    // The count includes the header: 2 leaves one data row, while 1 and 0 both leave none.
    setRowCount(qMax(0, rows - 1));
}

QString StringGrid::cell(int column, int row) const
{
    if (row == 0) {
        const QTableWidgetItem* h = horizontalHeaderItem(column);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem* i = item(row - 1, column);
    // A cell that was never filled has no item and reads the same as an empty one.
    return i ? i->text() : QString();
}

void StringGrid::setCell(int column, int row, const QString& text)
{
    if (row == 0) {
        // The table owns its header items and deletes the one replaced here.
        setHorizontalHeaderItem(column, new QTableWidgetItem(text));
        return;
    }
    // Writing below the last row makes the grid grow: grid row 5 is table row 4, so five table
    // rows are needed. Columns are not added in this way.
    if (row - 1 >= rowCount())
        setRowCount(row);
    QTableWidgetItem* i = item(row - 1, column);
    if (!i) {
        i = new QTableWidgetItem(text);
        i->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        setItem(row - 1, column, i);
    } else {
        // Reusing the item keeps whatever else was set on it, such as its font.
        i->setText(text);
    }
}

void StringGrid::selectCell(int column, int row)
{
    setCurrentCell(row - 1, column);
    // Setting the current cell in code raises no cellPressed, so the signal is sent by hand.
    emit cellSelected(column, row);
}

// Asks the style for the rectangle the text would be drawn in and compares its width with the
// text's. The header and the cells are laid out by different style elements, so each has its own
// branch.
bool StringGrid::isCut(int column, int row) const
{
    if (column < 0 || column >= columnCount() || isColumnHidden(column))
        return false;
    const QString text = cell(column, row);
    if (text.isEmpty())
        return false;
    if (row == 0) {
        // Where the header draws its caption: inside its margins, beside a
        // sort arrow.
        const QHeaderView* header = horizontalHeader();
        QStyleOptionHeader option;
        option.initFrom(header);
        option.rect = QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        option.section = column;
        option.text = text;
        option.orientation = Qt::Horizontal;
        // The arrow takes room from the caption, so it must be in the option before the style is
        // asked. Ascending maps to SortDown, as in QHeaderView itself.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
            option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                                      : QStyleOptionHeader::SortUp;
        const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        return QFontMetrics(header->font()).horizontalAdvance(text) > label.width();
    }
    const QModelIndex index = model()->index(row - 1, column);
    if (!index.isValid())
        return false;
    // Where the item view draws the text: the cell's text area less the
    // style's margin on either side.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.index = index;
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QVariant itemFont = index.data(Qt::FontRole);
    if (itemFont.canConvert<QFont>())
        option.font = itemFont.value<QFont>();
    // An item may carry its own font, so the metrics are taken again after the font is settled;
    // otherwise the text would be measured in the grid's font.
    option.fontMetrics = QFontMetrics(option.font);
    const QRect area = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // With a style margin of 2, margin is 3 and an area 59 pixels wide leaves 53: a text of 53
    // fits, one of 54 is cut.
    return option.fontMetrics.horizontalAdvance(text) > area.width() - 2 * margin;
}

QString StringGrid::toolTipAt(int column, int row) const
{
    return isCut(column, row) ? cell(column, row) : QString();
}

void StringGrid::showToolTip(QHelpEvent* event, QWidget* over, int column, int row, const QRect& place)
{
    const QString tip = toolTipAt(column, row);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, over, place);
}

bool StringGrid::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid())
        showToolTip(help, viewport(), index.column(), index.row() + 1, visualRect(index));
    else
        QToolTip::hideText();
    // Handled in either case, so the base class does not go on to show a tooltip of its own.
    return true;
}

bool StringGrid::eventFilter(QObject* watched, QEvent* event)
{
    QHeaderView* header = horizontalHeader();
    if (watched == header->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int column = header->logicalIndexAt(help->pos());
        // Past the last section logicalIndexAt gives -1, and a tooltip still showing is taken
        // away.
        if (column >= 0)
            showToolTip(
                help, header->viewport(), column, 0,
                QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height()));
        else
            QToolTip::hideText();
        return true;
    }
    return QTableWidget::eventFilter(watched, event);
}

void StringGrid::keyPressEvent(QKeyEvent* event)
{
    // The position is noted before the base class handles the key, since only a comparison tells
    // whether the key moved it. A key at the grid's edge leaves it unchanged and raises nothing.
    const int row = currentRow();
    const int column = currentColumn();
    QTableWidget::keyPressEvent(event);
    if ((currentRow() != row || currentColumn() != column) && currentRow() >= 0 && currentColumn() >= 0)
        emit cellSelected(currentColumn(), currentRow() + 1);
}

void StringGridClear(StringGrid* grid)
{
    const bool checkMarks = grid->cell(0, 0) == QStringLiteral("선택");
    const bool sorting = grid->isSortingEnabled();
    // With sorting on, writing to the sort column can move the row at once, and the loop would
    // then miss some rows and write others twice.
    grid->setSortingEnabled(false);
    for (int row = 1; row < grid->gridRowCount(); ++row)
        for (int col = 0; col < grid->gridColCount(); ++col)
            grid->setCell(col, row, checkMarks ? QStringLiteral("0") : QString());
    // Comes after the filling, so the row that stays has been reset. If there was no data row
    // before, the one added here has no items and reads empty, even in a check-mark grid.
    grid->setGridRowCount(2);
    grid->setSortingEnabled(sorting);
}
