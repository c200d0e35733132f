#pragma once
// The cards of the cleanup flow (a queued item, a measured review item, the outcome of one move),
// the tinted message line, and the busy line of a running review or move that the cleanup and
// cache screens share.
//
// Rows hold no state of their own and call no state object: every action is a closure that the
// listing screen supplies, and the setters exist so that a screen can reuse a row instead of
// building it again. A list that gives a row to another item (the review's) decides what the
// row's actions reach at the moment they happen, never from what the row was built for.

#include "Morvo/Kit/DisplayText.h"
#include "Morvo/Kit/Theme.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/State/CleanupModels.h"
#include "Morvo/Widgets/RowPieces.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace morvo {

// `count` grouped by the user's locale, a space, and `singular` for exactly 1, else `plural`.
QString countText(std::int64_t count, const QString& singular, const QString& plural);

// The footer line of a running review or move: a spinner, what runs ("Checking your selection…",
// or "Moving selected items…" while trashing) and a button that asks `cancel` ("Cancel", or "Stop
// remaining" while trashing). Shown only while one of the two runs.
class CleanupBusyRow : public QWidget {
    Q_OBJECT

public:
    CleanupBusyRow(int spacing, std::function<void()> cancel, QWidget* parent = nullptr);
    void setOperation(bool preparing, bool trashing);
    QString text() const;
    KitButton* cancelButton() const { return cancel_; }

private:
    TextLabel* text_;
    KitButton* cancel_;
};

// ---------------------------------------------------------------------------------------------

// The tinted message line: the symbol and the text in `color`, on `color` at 0.055.
class CleanupMessage : public QWidget {
    Q_OBJECT

public:
    CleanupMessage(QString text, QString symbol, AdaptiveColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QString symbol() const;
    AdaptiveColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolLabel* line_;
    AdaptiveColor color_;
};

// The full path of an item inside a cleanup row.
class CleanupExactPath : public PathText {
    Q_OBJECT

public:
    explicit CleanupExactPath(const Url& url, QWidget* parent = nullptr) : PathText(url, parent) {}
};

// One queued candidate. `remove` comes from the × button and the menu; `reveal` from the menu.
class CleanupQueueRow : public CardFrame {
    Q_OBJECT

public:
    CleanupQueueRow(CleanupCandidate item, bool disabled, std::function<void()> remove, std::function<void()> reveal,
                    QWidget* parent = nullptr);
    void setItem(const CleanupCandidate& item);
    // The same for an item of the path the row shows: a list that keeps its rows by path matched
    // it already, and a path deep in a chain of folders is long to compare again.
    void setItemOfSamePath(const CleanupCandidate& item);
    void setRowDisabled(bool disabled);
    const CleanupCandidate& item() const { return item_; }

    // The size text: the file-style count of the size, or "Check in review" without one.
    static QString sizeText(const CleanupCandidate& item);
    // The label and the icon of a kind: "Application" with "app.fill", "Folder" with "folder",
    // "File" with its category's symbol, a discovery area's title with the area's symbol, and an
    // application's data by the title of its kind with "folder".
    static QString kindLabel(const CleanupKind& kind);
    static QString kindSymbol(const CleanupKind& kind);
    QString shownSizeText() const;
    QString detailText() const;  // kind · reason
    QString shownSymbol() const;
    KitButton* removeButton() const { return remove_; }
    // The card's menu ("Reveal in Finder", "Remove from queue"); the caller owns it.
    QMenu* makeContextMenu(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showItem(const CleanupCandidate& item);

    CleanupCandidate item_;
    bool disabled_;
    std::function<void()> removeAction_;
    std::function<void()> revealAction_;
    SymbolTile* tile_;
    SelectableText* title_;
    TextLabel* size_;
    CleanupExactPath* path_;
    TextLabel* kind_;
    TextLabel* reason_;
    KitButton* remove_;
};

// One measured review item with the checkbox that includes it in the move.
class CleanupPreviewItemRow : public CardFrame {
    Q_OBJECT

public:
    CleanupPreviewItemRow(CleanupPreviewRow item, bool selected, bool disabled, std::function<void()> toggle,
                          QWidget* parent = nullptr);
    // Shows `item`: every text, identifier, accessible name and note of the row follows it.
    void setItem(const CleanupPreviewRow& item);
    // Replaces what the checkbox calls. A list that gives the row to other items sets one that
    // asks the list, at the moment of the click, which item the row shows.
    void setToggle(std::function<void()> toggle);
    void setSelected(bool selected);
    void setRowDisabled(bool disabled);
    const CleanupPreviewRow& item() const { return item_; }

    // "1 included file", "2 included files" (grouped by the locale).
    static QString countText(std::int64_t fileCount);
    StateCheckBox* checkBox() const { return check_; }
    QString shownSizeText() const;
    QString shownCountText() const;
    // The "lock" line; null when the item is not blocked.
    SymbolLabel* blockedLine() const;
    // One "info.circle" line per warning, in order.
    std::vector<SymbolLabel*> warningLines() const;

private:
    void rebuildNotes();
    void updateLook();

    CleanupPreviewRow item_;
    bool selected_;
    std::function<void()> toggle_;
    StateCheckBox* check_;
    SelectableText* title_;
    TextLabel* size_;
    CleanupExactPath* path_;
    TextLabel* count_;
    TextLabel* reason_;
    QVBoxLayout* notes_;
    SymbolLabel* blocked_ = nullptr;
    std::vector<SymbolLabel*> warnings_;
};

// The outcome of one item of the last move; "Reveal in Trash" for a moved item whose place is known.
class CleanupResultRow : public CardFrame {
    Q_OBJECT

public:
    CleanupResultRow(CleanupOutcome item, std::function<void()> reveal, QWidget* parent = nullptr);
    void setItem(const CleanupOutcome& item);
    const CleanupOutcome& item() const { return item_; }

    // "Moved to Trash", "Couldn’t move", "Skipped".
    static QString statusLabel(CleanupOutcomeStatus status);
    static QString statusSymbol(CleanupOutcomeStatus status);
    static AdaptiveColor statusColor(CleanupOutcomeStatus status);
    QString shownStatusText() const;
    SymbolView* statusSymbolView() const { return symbol_; }
    // Null unless the item moved and its place in the Trash is known.
    ActionButton* revealButton() const;

private:
    CleanupOutcome item_;
    std::function<void()> revealAction_;
    SymbolView* symbol_;
    SelectableText* title_;
    TextLabel* status_;
    CleanupExactPath* path_;
    TextLabel* message_;
    ActionButton* reveal_;
};

}  // namespace morvo
