#pragma once
// The tree widget that a list view shows its rows in: report style, rows in insertion order, the
// selection shown only while the list has the focus (when asked; otherwise in the inactive highlight
// without it), the first row marked when the list is entered from the keyboard (when asked), a grid drawn
// over the rows, hot tracking by a resting pointer, and captions edited in the first column only.

#include <QTimer>
#include <QTreeWidget>

class TListViewWidget final : public QTreeWidget {
public:
    bool HideSelection = true;
    bool GridLines = false;
    bool HotTrack = false;
    bool ReadOnly = false;
    bool MarkFirstOnEntry = false;

    TListViewWidget();

    // While one lives, selection changes are the program's own (hot tracking, a row's Selected set):
    // they leave the focused row alone. A row selected by anything else (assistive technology, such
    // as switch access or voice control) also becomes the focused row, as a click would make it.
    struct TOwnSelection {
        explicit TOwnSelection(TListViewWidget& W) : Widget(W) { ++Widget.FOwnSelection; }
        ~TOwnSelection() { --Widget.FOwnSelection; }
        TOwnSelection(const TOwnSelection&) = delete;
        TOwnSelection& operator=(const TOwnSelection&) = delete;
        TListViewWidget& Widget;
    };

    using QTreeWidget::edit;

protected:
    // Editing always edits the caption, whichever cell of the row was hit.
    bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    void HoverElapsed();
    // Tells assistive technology that the focused row has the focus.
    void TellFocusedRow();
    // Lines between the columns down to the bottom, and between rows, continued below the last row.
    void PaintGrid();

    void SelectionChanged();

    QTimer FHover;
    int FHoverRow = -1;
    int FOwnSelection = 0;
};
