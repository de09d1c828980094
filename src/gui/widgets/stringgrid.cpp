#include "gui/widgets/stringgrid.h"

#include <QHeaderView>
#include <QKeyEvent>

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
    setRowCount(1);
    connect(this, &QTableWidget::cellPressed, this,
            [this](int row, int column) { emit cellSelected(column, row + 1); });
}

void StringGrid::setColumns(const QStringList& headers, const QList<int>& widths)
{
    setColumnCount(headers.size());
    setHorizontalHeaderLabels(headers);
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
    setRowCount(qMax(0, rows - 1));
}

QString StringGrid::cell(int column, int row) const
{
    if (row == 0) {
        const QTableWidgetItem* h = horizontalHeaderItem(column);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem* i = item(row - 1, column);
    return i ? i->text() : QString();
}

void StringGrid::setCell(int column, int row, const QString& text)
{
    if (row == 0) {
        setHorizontalHeaderItem(column, new QTableWidgetItem(text));
        return;
    }
    if (row - 1 >= rowCount())
        setRowCount(row);
    QTableWidgetItem* i = item(row - 1, column);
    if (!i) {
        i = new QTableWidgetItem(text);
        i->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        setItem(row - 1, column, i);
    } else {
        i->setText(text);
    }
}

void StringGrid::selectCell(int column, int row)
{
    setCurrentCell(row - 1, column);
    emit cellSelected(column, row);
}

void StringGrid::keyPressEvent(QKeyEvent* event)
{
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
    grid->setSortingEnabled(false);
    for (int row = 1; row < grid->gridRowCount(); ++row)
        for (int col = 0; col < grid->gridColCount(); ++col)
            grid->setCell(col, row, checkMarks ? QStringLiteral("0") : QString());
    grid->setGridRowCount(2);
    grid->setSortingEnabled(sorting);
}
