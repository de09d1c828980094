#pragma once

#include <QColor>
#include <QTableWidget>

// A string grid with one header row, addressed as the windows think of it:
// cell(column, row) with row 0 the header and data rows from 1. rowCount()
// counts the header row too.
class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    StringGrid(const QString& objectName, QWidget* parent);

    // Columns with their header captions and widths in pixels.
    void setColumns(const QStringList& headers, const QList<int>& widths);
    void setHeaderColour(const QColor& colour);

    int gridRowCount() const { return rowCount() + 1; }
    void setGridRowCount(int rows);
    int gridColCount() const { return columnCount(); }

    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);

    // Selects a cell as a click does, which raises cellSelected.
    void selectCell(int column, int row);

signals:
    // The student selected a data cell (column, grid row): a press on it,
    // also on the cell that is already current, or a move with the keys.
    // Filling, clearing or sorting the grid moves its current cell too; that
    // is no selection and raises nothing.
    void cellSelected(int column, int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Empties the data rows of a grid: "0" in every cell when the header of
// column 0 reads "선택" (the check-mark grids), the empty text otherwise; then
// leaves the header row and one empty data row.
void StringGridClear(StringGrid* grid);
