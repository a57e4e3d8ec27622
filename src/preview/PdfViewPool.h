#pragma once

// The PDF views of all previews, kept for the life of the process and lent out one to each preview
// that shows a PDF. Qt 6.4's PDF view never frees what it makes for itself (the thread its page
// renderer quits but never deletes, the scroller it grabs for its viewport): a view made for each
// preview and deleted with it would leave that behind for every pane that ever showed a PDF. Lent
// out and taken back instead, the views made are only as many as the previews that held one at the
// same time, and none is ever deleted, so nothing of them is lost. Main thread only.

class QPdfView;
class QWidget;

namespace PdfViewPool
{

// A view for a preview, made a child of `parent`: one a preview gave back, else a new one. It
// shows no document, fits the page width and scrolls from the top.
QPdfView *take(QWidget *parent);

// Takes back the view of a preview that goes: out of its parent, without its document, hidden,
// and ready for the next preview. A connection of the preview's own to the view goes with the
// preview (its receiver).
void giveBack(QPdfView *view);

} // namespace PdfViewPool
