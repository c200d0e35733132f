#pragma once
// The modal step between "Review for Trash" and the move: every item of the prepared review with
// its measured size, a checkbox per item, the totals of the selection, and an explicit
// confirmation dialog whose destructive button alone starts the move. The sheet never sets the
// review; it only drops it ("Back to queue", the close button).

#include "Morvo/State/CleanupModels.h"
#include "Morvo/State/StateChanges.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace morvo {

class CleanupBusyRow;
class CleanupMessage;
class CleanupPreviewItemRow;
class CleanupState;
class KitButton;
class RowList;
class SymbolLabel;
class TextLabel;

class CleanupReviewSheet : public QWidget {
    Q_OBJECT

public:
    // `showsConfirmation`: whether the confirmation dialog is open from the start.
    explicit CleanupReviewSheet(CleanupState& state, bool showsConfirmation = false, QWidget* parent = nullptr);

    struct Totals {
        std::int64_t count = 0;  // ticked rows without a blocked reason
        std::int64_t bytes = 0;  // their logical sizes, saturating
        std::int64_t files = 0;  // their included files
    };
    static Totals totals(const CleanupState& state);
    // "Move 3 items to Trash…" (n as plain digits).
    static QString moveButtonText(std::int64_t count);
    // "Move 3 items to Trash?"
    static QString confirmationTitle(std::int64_t count);
    // "Move 3 items to Trash"
    static QString confirmButtonText(std::int64_t count);
    static QString confirmationMessage(const Totals& totals);

    // Opens or closes the confirmation dialog.
    void setShowsConfirmation(bool shows);
    bool showsConfirmation() const;
    // The open dialog and its two buttons; null while it is closed.
    QMessageBox* confirmationDialog() const { return dialog_; }
    QPushButton* confirmButton() const;
    QPushButton* keepReviewingButton() const;

    // The other parts are found by their object names: "review-close", "review-selected",
    // "review-bytes", "review-files", "review-notes" (its CleanupMessage lines), "review-rows" (the
    // RowList, whose rows are made as they come into view), "review-placeholder" ("Checking
    // items…" or "There are no items to review."; hidden while rows are listed), "review-busy"
    // (with its cancel button), "review-back" and "cleanup-open-confirmation".

    // Brings the sheet up to the state's `what`; the state's changes call it too.
    void refresh(StateChanges what);

    // 740 wide, as high as its content at that width.
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QLayout* buildHeader();
    QWidget* buildList();
    QLayout* buildFooter();
    void updateRows();
    void updateRow(CleanupPreviewItemRow* widget, const CleanupPreviewRow& row);
    void updateSelection();
    void updateBusy();
    void updateConfirmation();
    void dismiss();

    CleanupState& state_;
    KitButton* close_;
    SymbolLabel* selected_;
    TextLabel* bytes_;
    TextLabel* files_;
    QWidget* notesBox_;
    std::vector<CleanupMessage*> notes_;
    std::vector<std::string> shownNotes_;
    // The review the rows were given (a review, once made, keeps its items).
    std::optional<std::optional<Uuid>> shownReview_;
    std::optional<std::pair<bool, bool>> shownBusy_;  // preparing, moving
    std::vector<CleanupPreviewRow> items_;            // the rows the list was given
    RowList* rows_;
    TextLabel* placeholder_;
    CleanupBusyRow* busyRow_;
    QWidget* idleRow_;
    KitButton* back_;
    KitButton* move_;
    QPointer<QMessageBox> dialog_;
    QPointer<QPushButton> confirm_;
    QPointer<QPushButton> keep_;
};

}  // namespace morvo
