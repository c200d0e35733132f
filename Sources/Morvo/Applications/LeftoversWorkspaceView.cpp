/*
 * Shows the Leftovers screen: possible leftover data grouped per application, each group a card of
 * selectable file rows, with a footer that counts what is ready and adds it to the cleanup queue.
 * The base workspace supplies the header and scan notice; the constructor adds an advisory note, a
 * slot for the main area and the footer. A state change either rebuilds the main area, when the
 * values the cards were made from differ, or only refreshes flags, running notes, the count and
 * the button. rebuild fills rows_ and runningNotes_ through leftoverGroup, and refresh() then
 * reads those lists, so it must run after them.
 */
#include "Morvo/Applications/LeftoversWorkspaceView.h"

#include "Morvo/Applications/InventoryViews.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/CleanupCandidates.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Widgets/FooterBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace morvo {

namespace {

// An empty identifier becomes no owner at all, so "" gives nullopt and "com.example" gives that
// string for isRunning.
std::optional<std::string> ownerOf(const std::string& identifier) {
    return identifier.empty() ? std::nullopt : std::optional<std::string>{identifier};
}

// The card of one group: Theme::panel at 0.45, radius 14, 1-point border.
class GroupCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-point inset keeps the 1-point outline inside the widget's rectangle instead of
    // being cut off at its edges.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14);
        p.fillPath(shape, Theme::panel(0.45));
        p.setPen(QPen(Theme::border(), 1));
        drawOutline(p, shape);
    }
};

}  // namespace

LeftoversWorkspaceView::LeftoversWorkspaceView(InventoryState& state, CleanupState& cleanup, QWidget* parent)
    : InventoryWorkspace(state, cleanup, QStringLiteral("leftovers-workspace"), QStringLiteral("What’s left behind."),
                         QStringLiteral("Possible app leftovers, brought into view for a closer look."), parent) {
    QVBoxLayout* stack = this->stack();
    stack->addWidget(new InlineNote(
        QStringLiteral("info.circle"),
        QStringLiteral(
            "Possible leftovers are suggestions. An app may live outside the folders checked, and these files "
            "may contain settings or personal data. Nothing is selected automatically."),
        Theme::secondary));

    // The host takes the layout's stretch, so whichever main area rebuild puts into mainSlot_
    // fills the height between the note and the footer.
    auto* host = new QWidget;
    mainSlot_ = new QVBoxLayout(host);
    mainSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(host, 1);

    auto* footer = new FooterBar;
    auto* foot = new QHBoxLayout(footer);
    foot->setContentsMargins(0, 13, 0, 0);
    foot->setSpacing(15);
    auto* counts = new QVBoxLayout;
    counts->setSpacing(5);
    ready_ = new TextLabel(QString(), systemFont(12, QFont::Medium), Theme::text);
    counts->addWidget(ready_);
    counts->addWidget(new TextLabel(QStringLiteral("Exact sizes and paths are checked again in the cleanup review."),
                                    systemFont(10), Theme::muted));
    foot->addLayout(counts);
    foot->addStretch(1);
    // Its text and symbol are fixed here; refresh() alone sets whether it is enabled.
    add_ = new KitButton(std::make_shared<AccentButtonStyle>());
    add_->setObjectName(QStringLiteral("leftovers-add-to-queue"));
    add_->addSymbol(QStringLiteral("plus"), 13).addText(QStringLiteral("Add selected to queue"));
    add_->setAccessibleName(QStringLiteral("Add selected to queue"));
    connect(add_, &QAbstractButton::clicked, this, &LeftoversWorkspaceView::addSelectedToQueue);
    foot->addWidget(add_);
    stack->addWidget(footer);

    // rebuild runs here so the screen has a main area and a filled footer before any state change
    // arrives.
    follow(state_);
    follow(cleanup_);
    rebuild();
}

// Changes other than inventory, queue or review are ignored. The loaded flag, completeness and the
// whole leftovers vector are compared with the copies the current cards were made from, and only a
// difference rebuilds; ticking a checkbox leaves the groups equal, so the cards stay and only
// refresh() runs.
void LeftoversWorkspaceView::refresh(StateChanges what) {
    using enum StateChange;
    if (!(what & (inventory | queue | review))) return;
    const auto& result = state_.result();
    if (state_.hasLoaded() != shownLoaded_ || result.isComplete != shownComplete_ ||
        result.leftovers != shownLeftovers_)
        rebuild();
    else refresh();
}

EmptyState* LeftoversWorkspaceView::emptyState() const { return empty_; }
// Empty while an empty state is shown, because list_ is null then.
std::vector<QWidget*> LeftoversWorkspaceView::groupCards() const {
    std::vector<QWidget*> cards;
    if (list_)
        for (std::size_t at = 0; at < list_->count(); ++at) cards.push_back(list_->widgetAt(at));
    return cards;
}

// Keys are group positions as text; the key's place among the list's ids is mapped back through
// sourceIndex into shownLeftovers_. A key that is not shown, or a missing list, gives nullptr.
const LeftoverGroup* LeftoversWorkspaceView::shownGroup(const std::string& key) const {
    if (!list_) return nullptr;
    const auto& keys = list_->ids();
    const auto found = std::find(keys.begin(), keys.end(), key);
    return found == keys.end() ? nullptr
                               : &shownLeftovers_[list_->sourceIndex(static_cast<std::size_t>(found - keys.begin()))];
}

QString LeftoversWorkspaceView::readyText() const { return ready_->text(); }

void LeftoversWorkspaceView::addSelectedToQueue() {
    // The queue cannot change during a scan, review or move; the button is disabled then anyway.
    if (isBusy()) return;
    // An application started since the last look must block its data.
    state_.refreshRunningApplications();
    // The candidates are gathered after the running applications are refreshed, so a group whose
    // application just started is left out of this add.
    queue(leftoverCandidates(state_, cleanup_),
          "No new items were added. Review the selection and running applications.");
}

// Builds one card and records its running note and rows in runningNotes_ and rows_, where
// refresh() later finds them; rows start unselected, enabled and not queued until that refresh
// sets their real flags.
QWidget* LeftoversWorkspaceView::leftoverGroup(const LeftoverGroup& group, const RowList::Bind& bind) {
    auto* card = new GroupCard;
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(19, 19, 19, 19);
    stack->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* tile = new ThemedBackground(Theme::accent, 0.07);
    tile->setCornerRadius(9);
    tile->setFixedSize(39, 40);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new SymbolView(QStringLiteral("square.stack.3d.up"), 18, Theme::accent), 0, Qt::AlignCenter);
    head->addWidget(tile, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(6);
    names->addWidget(new SelectableText(displayText(group.title), systemFont(15, QFont::Medium), Theme::text));
    names->addWidget(new SelectableText(displayText(group.bundleIdentifier),
                                        systemFont(10, QFont::Normal, FontDesign::monospaced), Theme::secondary));
    head->addLayout(names, 1);
    head->addWidget(new TextLabel(QStringLiteral("POSSIBLE LEFTOVERS"),
                                  systemFont(8, QFont::DemiBold, FontDesign::standard, 1), Theme::warning),
                    0, Qt::AlignTop);
    stack->addLayout(head);

    // A caution line is added only when the group has one.
    if (!group.caution.empty()) {
        auto* caution = new WrappedText(displayText(group.caution), systemFont(11), Theme::secondary, 3);
        stack->addWidget(caution);
    }
    // The note is always made and starts in the layout; refresh() shows it only while an
    // application with this group's identifier runs.
    auto* running = new InlineNote(
        QStringLiteral("pause.circle"),
        QStringLiteral(
            "An application using this identifier is running. Quit it before adding this data to the queue."),
        Theme::warning);
    stack->addWidget(running);
    runningNotes_.emplace_back(group.bundleIdentifier, running);

    // A file's checkbox acts on the file at its place in the group that the card shows when clicked
    // (on nothing once the cards were made anew).
    for (std::size_t index = 0; index < group.files.size(); ++index) {
        auto* row = new InventoryRelatedRow(group.files[index], false, false, false,
                                            bind([this, index, list = list_](const std::string& key) {
                                                // The captured list pointer differs from list_ after
                                                // any rebuild, so a row of an old card does nothing.
                                                if (list != list_) return;
                                                const LeftoverGroup* shown = shownGroup(key);
                                                // The index check covers a shown group that now has
                                                // fewer files than when the row was made.
                                                if (shown && index < shown->files.size())
                                                    state_.toggleLeftover(shown->files[index].url.path);
                                            }));
        stack->addWidget(row);
        rows_.push_back(row);
    }
    return card;
}

// deleteLater postpones destroying the old area until control returns to the event loop, so a
// rebuild started from inside one of its widgets does not delete it during that call. The shown
// values recorded here are what refresh(StateChanges) compares against.
void LeftoversWorkspaceView::rebuild() {
    if (mainArea_) {
        mainSlot_->removeWidget(mainArea_);
        mainArea_->hide();
        mainArea_->deleteLater();
    }
    mainArea_ = nullptr;
    empty_ = nullptr;
    list_ = nullptr;
    shownLoaded_ = state_.hasLoaded();
    shownComplete_ = state_.result().isComplete;
    shownLeftovers_ = state_.result().leftovers;
    // Both lists point into the old cards and are refilled as the new cards are built.
    rows_.clear();
    runningNotes_.clear();

    const auto& result = state_.result();
    // Three cases: not yet loaded gives the scan prompt, loaded with no groups gives the
    // found-nothing or incomplete-scan message, and otherwise the cards are listed.
    if (!state_.hasLoaded()) {
        empty_ =
            new EmptyState(QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("Scan applications"), QString());
        mainArea_ = scrollingWhenShort(empty_);
    } else if (result.leftovers.empty()) {
        if (result.isComplete)
            empty_ = new EmptyState(QStringLiteral("sparkle.magnifyingglass"),
                                    QStringLiteral("A little less to wonder about."),
                                    QStringLiteral("No possible leftovers were found in the checked locations."));
        else
            empty_ = new EmptyState(
                QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("More context is needed."),
                QStringLiteral("Leftover suggestions are hidden because some app or Library locations couldn’t be "
                               "checked. Review the scan notes and scan again."));
        mainArea_ = scrollingWhenShort(empty_);
    } else {
        auto* scroll = inventoryRowsScrollArea();
        auto* content = new QWidget;
        content->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 5);
        // The cards are made anew with the scroll area whenever the groups change: no card is given
        // another group. Bundle identifiers may repeat, so a card's key is its place in the result.
        list_ = new RowList(
            RowList::Build::everyRow, scroll, 19,
            [this](std::size_t at, const RowList::Bind& bind) { return leftoverGroup(shownLeftovers_[at], bind); },
            [](QWidget*, std::size_t) {});
        // One key per group, "0", "1", "2" and so on, so two groups with the same bundle
        // identifier still get distinct keys.
        std::vector<std::string> keys;
        keys.reserve(shownLeftovers_.size());
        for (std::size_t i = 0; i < shownLeftovers_.size(); ++i) keys.push_back(std::to_string(i));
        list_->setRows(std::move(keys));
        column->addWidget(list_);
        column->addStretch(1);
        scroll->setWidget(content);
        content->setAutoFillBackground(false);  // setWidget turns it on
        mainArea_ = scroll;
    }
    mainSlot_->addWidget(mainArea_);
    refresh();
}

void LeftoversWorkspaceView::refresh() {
    const bool busy = isBusy();
    // The prompt text follows isLoading, which can change without a rebuild, so it is set here
    // rather than in rebuild.
    if (empty_ && !state_.hasLoaded())
        empty_->setContent(
            QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("Scan applications"),
            state_.isLoading()
                ? QStringLiteral("Checking installed applications and their Library locations on this Mac…")
                : QStringLiteral("Scan installed applications before reviewing possible leftover data."));
    for (const auto& [identifier, note] : runningNotes_) note->setVisible(state_.isRunning(ownerOf(identifier)));
    for (auto* row : rows_) {
        const auto& file = row->file();
        // A row is disabled while the workspace is busy or its owner runs, and marked queued when
        // its URL is already in the cleanup queue.
        row->setFlags(state_.selectedLeftoverIDs().count(file.url.path) > 0,
                      busy || state_.isRunning(ownerOf(file.ownerBundleIdentifier)), cleanup_.contains(file.url));
    }
    // The count is taken from the same candidate list that addSelectedToQueue would queue, so
    // three candidates read "3 ready to add", and the button stays disabled at zero or while busy.
    const auto count = leftoverCandidates(state_, cleanup_).size();
    ready_->setText(QString::number(count) + QStringLiteral(" ready to add"));
    add_->setEnabled(count > 0 && !busy);
}

}  // namespace morvo
