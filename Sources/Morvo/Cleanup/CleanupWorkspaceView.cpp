/*
 * Builds the Cleanup page from a header of figures, a stacked content area and a footer, and keeps
 * it in step with a shared CleanupState. The constructor calls each build function once and keeps
 * the widgets that change later as members. After that, refresh is the single entry point: it runs
 * once at the end of construction with allStateChanges, then again with whatever changes it is
 * handed. Buttons and row callbacks only call methods on the state, so the page itself changes
 * only when the next refresh reads the state back.
 */
#include "Morvo/Cleanup/CleanupWorkspaceView.h"

#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Kit/ListKeys.h"
#include "Morvo/Kit/Metrics.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Widgets/FooterBar.h"
#include "Morvo/Widgets/RowList.h"
#include "MorvoCore/Platform/Text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <vector>

namespace morvo {

namespace {

// The footer shows this beside the trash symbol; it is converted with QString::fromUtf8 where the
// label is made.
constexpr const char* standingText =
    "Moves to Trash; does not empty Trash. Space is not reclaimed until Trash is emptied.";

// The empty state's badge: the tray on a tinted rounded square.
class TrayBadge : public QWidget {
public:
    // The fixed square lets the column centre the badge with AlignHCenter without stretching it;
    // the corner radius of 21 in paintEvent is sized to this 83 px side.
    explicit TrayBadge(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(83, 83); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A faint accent tint fills the whole rounded square, and the symbol is then drawn at 30
        // px in the same rectangle.
        p.fillPath(roundedRect(QRectF(rect()), 21), Theme::accent(0.07));
        drawSymbol(p, QRectF(rect()), "tray", 30, Theme::accent());
    }
};

// Returns the caption and value column, and hands the value label back through the reference so
// the caller can keep it as a member and set its text later. The value starts empty and is filled
// only by updateQueue.
QWidget* cleanupMetric(const QString& label, TextLabel*& value) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new TextLabel(label, metrics::capsCaptionFont(), Theme::muted));
    value = new TextLabel(QString(), systemFont(20, QFont::Medium, FontDesign::standard, -0.5), Theme::text);
    value->setMinimumScaleFactor(0.75);
    column->addWidget(value);
    return box;
}

}  // namespace

QString CleanupWorkspaceView::queueCountText(std::size_t count) {
    // The count is cast to a signed 64-bit value for countText, which is given both the singular
    // and the plural word to choose between.
    return countText(static_cast<std::int64_t>(count), QStringLiteral("item"), QStringLiteral("items"));
}

QString CleanupWorkspaceView::knownSizeText(const CleanupState& state) {
    const auto& queue = state.queue();
    // Checks whether any size is known, not whether the total is zero: an empty queue, or three
    // items with no logicalSize, gives the dash, while one item with a known size gives
    // formatByteCount(queueBytes()).
    const bool anyKnown =
        std::any_of(queue.begin(), queue.end(), [](const CleanupCandidate& c) { return c.logicalSize.has_value(); });
    return anyKnown ? formatByteCount(state.queueBytes()) : QStringLiteral("\u2014");
}

QString CleanupWorkspaceView::resultSummary(const std::vector<CleanupOutcome>& results) {
    // Only the moved status counts as moved; every other status falls into notMoved. Four outcomes
    // that all moved give notMoved 0 and the text "4 moved". An empty vector gives "0 moved",
    // though updateResults hides the section in that case.
    const auto moved = std::count_if(results.begin(), results.end(),
                                     [](const CleanupOutcome& o) { return o.status == CleanupOutcomeStatus::moved; });
    const auto notMoved = static_cast<std::int64_t>(results.size()) - moved;
    QString text = displayText(text::formatInteger(moved)) + QStringLiteral(" moved");
    if (notMoved > 0)
        text += QStringLiteral(" \u00B7 ") + displayText(text::formatInteger(notMoved)) + QStringLiteral(" not moved");
    return text;
}

CleanupWorkspaceView::CleanupWorkspaceView(CleanupState& state, std::function<void()> findFiles,
                                           std::function<void()> findApplications, QWidget* parent)
    : FollowingSectionView(parent),
      state_(state),
      findFiles_(std::move(findFiles)),
      findApplications_(std::move(findApplications)) {
    setObjectName(QStringLiteral("cleanup-workspace"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addLayout(buildHeader());

    // Content: the empty state, or the scroll area with the message, the queue and the results.
    content_ = new QStackedWidget;
    content_->setObjectName(QStringLiteral("cleanup-content"));
    // The empty state goes in first and the scroll area second; updateContent switches between
    // them by widget pointer, not by index.
    content_->addWidget(buildEmptyState());
    content_->addWidget(buildList());
    // A stretch factor of 1 gives the content all the height left between the header and the
    // footer.
    stack->addWidget(content_, 1);
    stack->addWidget(buildFooter());

    // Every label starts empty, so the full refresh with allStateChanges must follow the build to
    // fill them from the current state.
    follow(state_);
    refresh(allStateChanges);
}

// The titles, the queue's count and known size, and "Clear queue".
QLayout* CleanupWorkspaceView::buildHeader() {
    auto* header = new QVBoxLayout;
    // A little less under the header than around the page: the list below starts with its own gap.
    header->setContentsMargins(metrics::pageMargin, metrics::pageMargin, metrics::pageMargin, 23);
    header->setSpacing(21);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    titles->addWidget(new TextLabel(QStringLiteral("Make room, thoughtfully."), metrics::pageTitleFont(), Theme::text));
    titles->addWidget(new TextLabel(QStringLiteral("A considered collection. Review every item before it moves."),
                                    metrics::pageSubtitleFont(), Theme::secondary));
    header->addLayout(titles);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(22);
    // cleanupMetric sets queueCount_ and knownSize_ through its reference argument, so their
    // object names can only be set after these calls.
    figures->addWidget(cleanupMetric(QStringLiteral("IN YOUR QUEUE"), queueCount_));
    auto* divider = new Hairline(Qt::Vertical);
    divider->setFixedHeight(33);
    figures->addWidget(divider, 0, Qt::AlignVCenter);
    figures->addWidget(cleanupMetric(QStringLiteral("KNOWN LOGICAL SIZE"), knownSize_));
    queueCount_->setObjectName(QStringLiteral("cleanup-queue-count"));
    knownSize_->setObjectName(QStringLiteral("cleanup-known-size"));
    figures->addStretch();
    clearQueue_ = new KitButton(std::make_shared<PlainButtonStyle>());
    clearQueue_->addText(QStringLiteral("Clear queue"), systemFont(11), Theme::secondary);
    clearQueue_->setObjectName(QStringLiteral("cleanup-clear-queue"));
    clearQueue_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clearing only changes the state; the count, size and visibility update on the refresh that
    // follows.
    connect(clearQueue_, &QAbstractButton::clicked, this, [this] { state_.clear(); });
    figures->addWidget(clearQueue_, 0, Qt::AlignVCenter);
    header->addLayout(figures);
    return header;
}

// With nothing queued and no results: the badge, the invitation and the two ways to find items.
QWidget* CleanupWorkspaceView::buildEmptyState() {
    auto* emptyContent = new QWidget;
    // emptyState_ holds the wrapper that scrollingWhenShort returns, not emptyContent. That
    // wrapper goes into the stack and is what updateContent compares against.
    emptyState_ = scrollingWhenShort(emptyContent);
    emptyState_->setObjectName(QStringLiteral("cleanup-empty"));
    auto* outer = new QVBoxLayout(emptyContent);
    outer->setContentsMargins(28, 28, 28, 28);
    // Equal stretches above and below the column keep it centred vertically.
    outer->addStretch();
    auto* column = new QVBoxLayout;
    column->setSpacing(15);
    column->addWidget(new TrayBadge, 0, Qt::AlignHCenter);
    auto* title = new TextLabel(QStringLiteral("A little space to decide."),
                                systemFont(19, QFont::Medium, FontDesign::standard, -0.3), Theme::text);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* message = new TextLabel(QStringLiteral("Add files or app leftovers to your queue.\n"
                                                 "Review the full paths and confirm what moves to Trash."),
                                  systemFont(12), Theme::secondary);
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    message->setLineSpacing(4);
    column->addWidget(message, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 5, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch();
    findFilesButton_ = new KitButton(std::make_shared<AccentButtonStyle>());
    findFilesButton_->setObjectName(QStringLiteral("cleanup-find-files"));
    findFilesButton_->addText(QStringLiteral("Find large files"));
    connect(findFilesButton_, &QAbstractButton::clicked, this, [this] {
        // The finder callbacks may be empty std::function objects, so each one is checked before
        // it is called.
        if (findFiles_) findFiles_();
    });
    findApplicationsButton_ = new KitButton(std::make_shared<QuietButtonStyle>());
    findApplicationsButton_->setObjectName(QStringLiteral("cleanup-find-applications"));
    findApplicationsButton_->addText(QStringLiteral("Review applications"));
    connect(findApplicationsButton_, &QAbstractButton::clicked, this, [this] {
        if (findApplications_) findApplications_();
    });
    buttons->addWidget(findFilesButton_);
    buttons->addWidget(findApplicationsButton_);
    buttons->addStretch();
    column->addLayout(buttons);
    outer->addLayout(column);
    outer->addStretch();
    return emptyState_;
}

// The scrolling list: the status line, the queue's cards and the last review's outcomes.
QWidget* CleanupWorkspaceView::buildList() {
    // scroll_ has to be assigned before buildQueueSection and buildResultSection run below,
    // because both pass it to their RowList.
    scroll_ = new ContentScrollArea;
    new ListKeys(scroll_,
                 ListKeys::Rows{[](QWidget* w) { return qobject_cast<CleanupQueueRow*>(w) != nullptr; }, {}, {}});
    QWidget* list = transparentScrollContent(scroll_);
    // The list grows at its end as items are queued: only what is new needs painting.
    list->setAttribute(Qt::WA_StaticContents);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(metrics::pageMargin, 0, metrics::pageMargin, metrics::pageMargin);
    entries->setSpacing(18);
    // The status line starts empty; updateStatus fills it and shows it only when the state has a
    // message.
    status_ = new CleanupMessage(QString(), QStringLiteral("info.circle"), Theme::secondary);
    status_->setObjectName(QStringLiteral("cleanup-status"));
    entries->addWidget(status_);
    entries->addWidget(buildQueueSection());
    entries->addWidget(buildResultSection());
    // The trailing stretch keeps short sections pinned to the top of the scroll area.
    entries->addStretch();
    return scroll_;
}

// "Ready for review" and one card per queued item.
QWidget* CleanupWorkspaceView::buildQueueSection() {
    queueSection_ = new QWidget;
    queueSection_->setObjectName(QStringLiteral("cleanup-queue"));
    queueSection_->setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(queueSection_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* eyebrow = new QHBoxLayout;
    eyebrow->addWidget(new SectionEyebrow(QStringLiteral("Ready for review")));
    eyebrow->addStretch();
    column->addLayout(eyebrow);
    queueRows_ = new RowList(
        RowList::Build::everyRow, scroll_, 9,
        [this](std::size_t at, const RowList::Bind& bind) -> QWidget* {
            // Busy is read when the row is built, so a card created during preparing or trashing
            // starts out disabled; updateBusy only reaches rows that already exist.
            const bool busy = state_.isPreparing() || state_.isTrashing();
            auto* row = new CleanupQueueRow(state_.queue()[at], busy,
                                            bind([this](const std::string& id) { state_.remove(id); }),
                                            bind([this](const std::string& id) {
                                                // The reveal callback looks the item up by id rather
                                                // than by index, because removals can shift indices
                                                // after the row was bound. It reveals the first
                                                // match and does nothing when the id is gone.
                                                for (const auto& candidate : state_.queue())
                                                    if (candidate.id() == id) {
                                                        state_.desktop().reveal({candidate.url});
                                                        return;
                                                    }
                                            }));
            // The card itself is the list's keyboard stop.
            row->setFocusPolicy(Qt::StrongFocus);
            return row;
        },
        [this](QWidget* row, std::size_t at) {
            // Every row keeps its own widget, given again only the row of its id, its path.
            auto* queueRow = static_cast<CleanupQueueRow*>(row);
            // A reused widget is rebound to the item now at this index, and its disabled state is
            // reset, since a refresh may have changed both.
            queueRow->setItemOfSamePath(state_.queue()[at]);
            queueRow->setRowDisabled(state_.isPreparing() || state_.isTrashing());
        });
    queueRows_->setObjectName(QStringLiteral("cleanup-queue-rows"));
    column->addWidget(queueRows_);
    return queueSection_;
}

// "Last review", its summary and one card per outcome.
QWidget* CleanupWorkspaceView::buildResultSection() {
    resultSection_ = new QWidget;
    resultSection_->setObjectName(QStringLiteral("cleanup-results"));
    auto* column = new QVBoxLayout(resultSection_);
    // The top margin of 8 applies only while the queue has items; updateQueue sets it to 0 when
    // the queue is empty.
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(13);
    auto* titleLine = new QHBoxLayout;
    titleLine->addWidget(new TextLabel(QStringLiteral("Last review"), systemFont(15, QFont::DemiBold), Theme::text), 0,
                         Qt::AlignBaseline);
    titleLine->addStretch();
    summary_ = new TextLabel(QString(), systemFont(10), Theme::secondary);
    summary_->setObjectName(QStringLiteral("cleanup-result-summary"));
    titleLine->addWidget(summary_, 0, Qt::AlignBaseline);
    column->addLayout(titleLine);
    resultRows_ = new RowList(
        RowList::Build::everyRow, scroll_, 9,
        [this](std::size_t at, const RowList::Bind& bind) -> QWidget* {
            // Like the queue's reveal, this finds the outcome by id and hands the first match to
            // revealTrash.
            return new CleanupResultRow(state_.results()[at], bind([this](const std::string& id) {
                                            for (const auto& outcome : state_.results())
                                                if (outcome.id == id) return state_.revealTrash(outcome);
                                        }));
        },
        [this](QWidget* row, std::size_t at) { static_cast<CleanupResultRow*>(row)->setItem(state_.results()[at]); });
    resultRows_->setObjectName(QStringLiteral("cleanup-result-rows"));
    column->addWidget(resultRows_);
    return resultSection_;
}

// The standing note, then the busy row with its cancel button or "Review for Trash".
QWidget* CleanupWorkspaceView::buildFooter() {
    auto* footer = new FooterBar(0.45);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(metrics::pageMargin, 19, metrics::pageMargin, 19);
    footerColumn->setSpacing(13);
    auto* standing = new QHBoxLayout;
    standing->setSpacing(14);
    standing->addWidget(new SymbolView(QStringLiteral("trash"), 15, Theme::accent), 0, Qt::AlignVCenter);
    auto* standingLabel = new TextLabel(QString::fromUtf8(standingText), systemFont(10), Theme::secondary);
    standingLabel->setWordWrap(true);
    standing->addWidget(standingLabel, 1);
    footerColumn->addLayout(standing);

    // Cancel only calls cancelOperation on the state; the row's busy text changes on the next
    // refresh through setOperation.
    busyRow_ = new CleanupBusyRow(10, [this] { state_.cancelOperation(); });
    busyRow_->setObjectName(QStringLiteral("cleanup-busy"));
    busyRow_->cancelButton()->setObjectName(QStringLiteral("cleanup-cancel-operation"));
    idleRow_ = new QWidget;
    auto* row = new QHBoxLayout(idleRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new TextLabel(QStringLiteral("Nothing moves until you confirm."), systemFont(10), Theme::muted));
    row->addStretch();
    review_ = new KitButton(std::make_shared<AccentButtonStyle>());
    review_->addText(QStringLiteral("Review for Trash")).addSymbol(QStringLiteral("arrow.right"), 11);
    review_->setObjectName(QStringLiteral("cleanup-prepare-review"));
    review_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button's enabled state comes from canPrepare in updateBusy; the click only asks the
    // state to prepare the review.
    connect(review_, &QAbstractButton::clicked, this, [this] { state_.prepareReview(); });
    row->addWidget(review_);
    // Both rows stay in the column. updateBusy shows idleRow_ only when nothing is running and
    // passes both flags to busyRow_.
    footerColumn->addWidget(busyRow_);
    footerColumn->addWidget(idleRow_);
    return footer;
}

void CleanupWorkspaceView::refresh(StateChanges what) {
    // The rows are kept by id: a refresh updates them in place.
    if (!(what & (StateChange::queue | StateChange::review))) return;
    updateQueue();
    updateResults();
    updateStatus();
    updateBusy();
    updateContent();
}

void CleanupWorkspaceView::updateQueue() {
    const auto& queue = state_.queue();
    queueCount_->setText(queueCountText(queue.size()));
    knownSize_->setText(knownSizeText(state_));
    clearQueue_->setVisible(!queue.empty());

    // These views point into the candidate ids held by the state's queue, so they are built and
    // handed to setRowsFrom within the same call.
    std::vector<std::string_view> ids;
    ids.reserve(queue.size());
    for (const auto& candidate : queue) ids.emplace_back(candidate.id());
    queueRows_->setRowsFrom(ids);
    queueSection_->setVisible(!queue.empty());
    // Removes the gap above the results when no queue section sits between them and the status
    // line.
    resultSection_->layout()->setContentsMargins(0, queue.empty() ? 0 : 8, 0, 0);
}

void CleanupWorkspaceView::updateResults() {
    const auto& results = state_.results();
    summary_->setText(resultSummary(results));
    // Unlike the queue, the result ids are copied into owned strings and moved into setRows.
    std::vector<std::string> ids;
    ids.reserve(results.size());
    for (const auto& outcome : results) ids.push_back(outcome.id);
    resultRows_->setRows(std::move(ids));
    resultSection_->setVisible(!results.empty());
}

void CleanupWorkspaceView::updateStatus() {
    const auto& message = state_.statusMessage();
    status_->setText(message ? displayText(*message) : QString());
    // When there is no message, the text is cleared as well as the line hidden.
    status_->setVisible(message.has_value());
}

void CleanupWorkspaceView::updateBusy() {
    const bool busy = state_.isPreparing() || state_.isTrashing();
    busyRow_->setOperation(state_.isPreparing(), state_.isTrashing());
    idleRow_->setVisible(!busy);
    review_->setEnabled(state_.canPrepare());
    // clearQueue_ is disabled while busy here, but its visibility depends only on whether the
    // queue is empty, which updateQueue sets.
    clearQueue_->setEnabled(!busy);
    // Applies the busy flag to every row built so far; rows built later read it in the build
    // lambda.
    queueRows_->forEachBuilt(
        [busy](QWidget* row, std::size_t) { static_cast<CleanupQueueRow*>(row)->setRowDisabled(busy); });
}

void CleanupWorkspaceView::updateContent() {
    // The empty page shows only when both the queue and the results are empty, so after a review
    // that moved everything, the list stays up to show the outcomes.
    const bool empty = state_.queue().empty() && state_.results().empty();
    content_->setCurrentWidget(empty ? emptyState_ : static_cast<QWidget*>(scroll_));
}

}  // namespace morvo
