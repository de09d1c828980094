#pragma once

#include <QColor>
#include <QTableWidget>

// A string grid with one header row, addressed as the windows think of it:
// cell(column, row) with row 0 the header and data rows from 1. rowCount()
// counts the header row too.
//
// Its text is small and narrow (gridFont), since the columns are narrow; a
// text that is still wider than its cell is cut with "…" and shown whole in
// a tooltip over the cell, header captions included. Whether a text is cut
// depends on the column's width at that moment, which the student may change.
class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    StringGrid(const QString& objectName, QWidget* parent);

    // The grids' font: a date written yyyy-mm-dd fits a column of 60 pixels,
    // Hangul comes from a Korean font beside it, and the 18-pixel rows keep
    // room around it.
    static QFont gridFont();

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

    // Whether a cell (row 0: the header caption) shows its text cut because
    // its column is narrower than the text; a hidden column shows nothing.
    bool isCut(int column, int row) const;
    // The tooltip over a cell: its whole text where it is cut, otherwise none.
    QString toolTipAt(int column, int row) const;

signals:
    // The student selected a data cell (column, grid row): a press on it,
    // also on the cell that is already current, or a move with the keys.
    // Filling, clearing or sorting the grid moves its current cell too; that
    // is no selection and raises nothing.
    void cellSelected(int column, int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the tooltip of a cell under the pointer, or hides any.
    void showToolTip(QHelpEvent* event, QWidget* over, int column, int row, const QRect& place);
};

// Empties the data rows of a grid: "0" in every cell when the header of
// column 0 reads "선택" (the check-mark grids), the empty text otherwise; then
// leaves the header row and one empty data row.
void StringGridClear(StringGrid* grid);
