/*
 * Builds the Applications section: a fixed-width list of installed applications with a search
 * field, beside a detail pane for the selected one, from which its bundle and chosen related data
 * are queued for cleanup. InventoryState supplies the result, query, selection and running flags,
 * and CleanupState what is already queued. refresh() reads the change flags and decides whether to
 * rebuild the rows, reapply the filter, replace the pane or only update its flags. Typing a search
 * builds no widgets: rows are made once per result and then hidden or shown, and the pane is kept
 * while the same application stays selected.
 */
#include "Morvo/Applications/ApplicationsWorkspaceView.h"

#include "Morvo/Applications/InventoryViews.h"
#include "Morvo/Kit/ListKeys.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/CleanupCandidates.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Widgets/FooterBar.h"
#include "Morvo/Widgets/RowList.h"
#include "MorvoCore/Platform/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace morvo {

// The title depends only on hasLoaded, which wins over isLoading. The message then picks between
// an empty and a non-empty query, or between loading and idle. For example, a loaded result with
// the query "zz" gives "No applications match this search."
InventoryEmptyText applicationsEmptyText(bool hasLoaded, bool isLoading, const std::string& query) {
    if (hasLoaded)
        return {QStringLiteral("Find a familiar face."),
                query.empty() ? QStringLiteral("No removable applications were found in the checked folders.")
                              : QStringLiteral("No applications match this search.")};
    return {QStringLiteral("Scan applications"),
            isLoading ? QStringLiteral("Checking the applications installed on this Mac…")
                      : QStringLiteral("Scan your applications to see what’s installed on this Mac.")};
}

namespace {

// Row geometry in points, shared by sizeHint, minimumSizeHint and paintEvent so that the hint and
// the drawing agree.
constexpr double rowPadding = 10;
constexpr double rowIcon = 32;

QFont rowNameFont() { return systemFont(12, QFont::Medium); }
QFont rowSubtitleFont() { return systemFont(9); }

// A rounded card: a fill and a 1-point stroke of the same shape.
class Card : public QWidget {
public:
    Card(AdaptiveColor fill, double fillOpacity, double radius, QWidget* parent = nullptr)
        : QWidget(parent), fill_(fill), opacity_(fillOpacity), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape is inset by half a point so the 1-point stroke, centred on its edge, falls
        // wholly inside the widget instead of losing its outer half to clipping.
        const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_);
        // fill_ is called with the opacity given at construction. This lets one Card serve both
        // the translucent detail pane (0.34) and the opaque list and bundle box (1.0).
        p.fillPath(shape, fill_(opacity_));
        p.setPen(QPen(Theme::border(), 1));
        drawOutline(p, shape);
    }

private:
    AdaptiveColor fill_;
    double opacity_;
    double radius_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

ApplicationRow::ApplicationRow(const InstalledApp& app, QWidget* parent)
    : QAbstractButton(parent),
      id_(app.id()),
      name_(displayText(app.name)),
      bundleIdentifier_(displayText(app.bundleIdentifier)) {
    // The object name and the tooltip both carry the id. name_ and bundleIdentifier_ are fixed
    // here, so a row always shows the application it was made with.
    setObjectName(QStringLiteral("application-") + displayText(id_));
    setToolTip(displayText(id_));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FocusRing::setShape(this, this, 9);
    icon_ = new InventoryAppIcon(app, rowIcon, this);
    setFlags(false, false);
}

void ApplicationRow::setFlags(bool selected, bool running) {
    selected_ = selected;
    running_ = running;
    // The accessible name gains ", running" only while the application runs. Selection appears
    // only in the painting.
    setAccessibleName(name_ + QStringLiteral(", ") + displayText(id_) +
                      (running ? QStringLiteral(", running") : QString()));
    update();
}

QString ApplicationRow::subtitleText() const { return running_ ? QStringLiteral("Running") : bundleIdentifier_; }

QSize ApplicationRow::sizeHint() const {
    // The height is the taller of the icon and the two text lines with their 5-point gap, plus
    // padding above and below. A name of 15 and a subtitle of 11 give 31, so the icon's 32 wins
    // and 32 + 20 = 52. The width of 240 is only a preference that the Expanding policy stretches.
    const double lines = QFontMetricsF(rowNameFont()).height() + 5 + QFontMetricsF(rowSubtitleFont()).height();
    const double height = std::max(rowIcon, lines) + 2 * rowPadding;
    return {240, static_cast<int>(std::ceil(height))};
}

QSize ApplicationRow::minimumSizeHint() const {
    // The narrowest a row may get is its icon with padding, 52 points. The text then elides to
    // nothing.
    return {static_cast<int>(2 * rowPadding + rowIcon), sizeHint().height()};
}

void ApplicationRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (selected_) p.fillPath(roundedRect(bounds, 9), Theme::accent(0.09));
    // The icon is repositioned on every paint, so it stays vertically centred at whatever height
    // the layout gives the row.
    icon_->move(static_cast<int>(rowPadding), static_cast<int>(std::round((height() - rowIcon) / 2)));

    // Text starts after the padding, the icon and an 11-point gap: 10 + 32 + 11 = 53.
    const double textLeft = rowPadding + rowIcon + 11;
    // A selected row reserves 15 points on the right for the 4-point dot and its gap, so the text
    // never runs under the dot.
    const double dot = selected_ ? 4 + 11 : 0;
    // The width is clamped at zero, so a row narrower than the text start elides to empty instead
    // of getting a negative width.
    const double textWidth = std::max(0.0, width() - textLeft - rowPadding - dot);
    const QFontMetricsF nameMetrics(rowNameFont());
    const QFontMetricsF subMetrics(rowSubtitleFont());
    const double block = nameMetrics.height() + 5 + subMetrics.height();
    // The two lines are centred as one block within the row's height.
    const double top = (height() - block) / 2;
    p.setFont(rowNameFont());
    p.setPen(Theme::text());
    drawTextLine(p, QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 elidedText(rowNameFont(), name_, Qt::ElideRight, textWidth));
    p.setFont(rowSubtitleFont());
    p.setPen(running_ ? Theme::warning() : Theme::muted());
    // The subtitle elides in the middle, which keeps both ends of a long bundle identifier, and it
    // is drawn in the warning colour while the application runs.
    drawTextLine(p, QRectF(textLeft, top + nameMetrics.height() + 5, textWidth, subMetrics.height()),
                 Qt::AlignLeft | Qt::AlignVCenter,
                 elidedText(rowSubtitleFont(), subtitleText(), Qt::ElideMiddle, textWidth));
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(QRectF(width() - rowPadding - 4, height() / 2.0 - 2, 4, 4));
    }
}

// ---------------------------------------------------------------------------------------------

// The detail pane of one application: header, running note, bundle box, related data and the
// footer with the count and the add button. Built once per application; the flags follow the
// state through refresh().
class ApplicationsWorkspaceView::Detail : public Card {
public:
    // The view is held by reference for its state, its queue and the add action. The application
    // is copied, so the pane does not depend on the result it came from.
    Detail(ApplicationsWorkspaceView& view, InstalledApp app)
        : Card(Theme::panel, 0.34, 14), view_(view), app_(std::move(app)) {
        InventoryState& state = view_.state_;
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* pane = new QVBoxLayout(this);
        pane->setContentsMargins(0, 0, 0, 0);
        pane->setSpacing(0);

        auto* scroll = inventoryRowsScrollArea();
        auto* content = new QWidget;
        content->setAutoFillBackground(false);
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(20, 20, 20, 20);
        stack->setSpacing(21);

        // Header.
        auto* head = new QHBoxLayout;
        head->setSpacing(15);
        head->addWidget(new InventoryAppIcon(app_, 55));
        auto* names = new QVBoxLayout;
        names->setSpacing(7);
        names->addWidget(new SelectableText(displayText(app_.name),
                                            systemFont(23, QFont::Medium, FontDesign::standard, -0.6), Theme::text));
        names->addWidget(new SelectableText(displayText(app_.bundleIdentifier),
                                            systemFont(10, QFont::Normal, FontDesign::monospaced), Theme::secondary));
        head->addLayout(names, 1);
        stack->addLayout(head);

        // The note is always built; refresh only shows or hides it as the running state changes,
        // without rebuilding the pane.
        runningNote_ =
            new InlineNote(QStringLiteral("pause.circle"),
                           QStringLiteral("Quit ") + displayText(app_.name) +
                               QStringLiteral(" before adding this application or its data to the cleanup queue."),
                           Theme::warning);
        stack->addWidget(runningNote_);

        // Bundle section.
        auto* bundle = new QVBoxLayout;
        bundle->setSpacing(12);
        bundle->addWidget(new SectionEyebrow(QStringLiteral("The application")));
        auto* box = new Card(Theme::panel, 1.0, 11);
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(14, 14, 14, 14);
        boxRow->setSpacing(11);
        // The click toggles the state's flag rather than the box itself; the box follows that flag
        // through refresh().
        include_ = new StateCheckBox([this] {
            InventoryState& s = view_.state_;
            s.setIncludeSelectedApp(!s.includeSelectedApp());
        });
        include_->setObjectName(QStringLiteral("application-include-bundle"));
        include_->setText(QStringLiteral("Include application bundle"));
        include_->setAccessibleName(QStringLiteral("Include ") + displayText(app_.name) +
                                    QStringLiteral(" application bundle"));
        boxRow->addWidget(include_, 0, Qt::AlignTop);
        auto* boxText = new QVBoxLayout;
        boxText->setSpacing(7);
        auto* boxTitle = new QHBoxLayout;
        boxTitle->addWidget(
            new TextLabel(QStringLiteral("Application bundle"), systemFont(12, QFont::Medium), Theme::text));
        boxTitle->addStretch(1);
        bundleQueued_ = inventoryQueuedBadge();
        boxTitle->addWidget(bundleQueued_);
        boxText->addLayout(boxTitle);
        boxText->addWidget(new InventoryPath(app_.bundleURL));
        boxText->addWidget(new TextLabel(QStringLiteral("Its size will be checked in the cleanup review."),
                                         systemFont(10), Theme::muted));
        boxRow->addLayout(boxText, 1);
        bundle->addWidget(box);
        stack->addLayout(bundle);

        // Related data.
        auto* related = new QVBoxLayout;
        related->setSpacing(12);
        auto* caption = new QHBoxLayout;
        caption->addWidget(new SectionEyebrow(QStringLiteral("Related data")));
        caption->addStretch(1);
        caption->addWidget(new TextLabel(QStringLiteral("OPT IN"),
                                         systemFont(8, QFont::DemiBold, FontDesign::standard, 1), Theme::accent));
        related->addLayout(caption);
        // This is read once. A pane built for an application with another copy has no related
        // rows, which is why rebuildDetail replaces the pane when this answer changes.
        hasOtherCopy_ = state.hasOtherCopy(app_);
        if (hasOtherCopy_) {
            related->addWidget(new InlineNote(
                QStringLiteral("square.on.square"),
                QStringLiteral(
                    "Another copy of this application is installed. Related data stays out of this selection "
                    "because both copies may use it."),
                Theme::secondary));
        } else if (app_.relatedFiles.empty()) {
            auto* none = new WrappedText(QStringLiteral("No exact matches found in the checked Library locations."),
                                         systemFont(11), Theme::secondary, 3);
            none->setContentsMargins(0, 9, 0, 9);
            related->addWidget(none);
        } else {
            auto* intro = new WrappedText(
                QStringLiteral("These locations match the app’s identifier. They may contain preferences or personal "
                               "data; select only what you intend to remove."),
                systemFont(10), Theme::secondary, 3);
            related->addWidget(intro);
            for (const auto& file : app_.relatedFiles) {
                const std::string id = file.url.path;
                // Each row toggles its entry by its URL path, captured by value. The same path is
                // the key refresh() looks up in selectedRelatedIDs.
                auto* row =
                    new InventoryRelatedRow(file, false, false, false, [this, id] { view_.state_.toggleRelated(id); });
                rows_.push_back(row);
                related->addWidget(row);
            }
        }
        stack->addLayout(related);
        stack->addStretch(1);
        scroll->setWidget(content);
        content->setAutoFillBackground(false);  // setWidget turns it on
        pane->addWidget(scroll, 1);

        // Footer.
        auto* footer = new FooterBar(0.5, 14);  // inside the pane's rounded shape
        auto* foot = new QHBoxLayout(footer);
        foot->setContentsMargins(18, 18, 18, 18);
        foot->setSpacing(12);
        auto* counts = new QVBoxLayout;
        counts->setSpacing(5);
        ready_ = new TextLabel(QString(), systemFont(11, QFont::Medium), Theme::text);
        ready_->setObjectName(QStringLiteral("application-ready"));
        counts->addWidget(ready_);
        counts->addWidget(
            new TextLabel(QStringLiteral("Related data is always your choice."), systemFont(9), Theme::muted));
        foot->addLayout(counts);
        foot->addSpacing(8);
        foot->addStretch(1);
        add_ = new KitButton(std::make_shared<AccentButtonStyle>());
        add_->setObjectName(QStringLiteral("application-add-to-queue"));
        add_->addSymbol(QStringLiteral("plus"), 13).addText(QStringLiteral("Add to cleanup queue"));
        add_->setAccessibleName(QStringLiteral("Add to cleanup queue"));
        connect(add_, &QAbstractButton::clicked, this, [this] { view_.addSelectedToQueue(); });
        foot->addWidget(add_);
        pane->addWidget(footer);

        // Run once here so the first paint already matches the state and the queue.
        refresh();
    }

    const InstalledApp& app() const { return app_; }
    // Whether the related section was built for an application with another copy installed.
    bool hasOtherCopy() const { return hasOtherCopy_; }

    void refresh() {
        const InventoryState& state = view_.state_;
        const CleanupState& cleanup = view_.cleanup_;
        // While the application runs or the view is busy, the bundle box and every related row are
        // disabled, but their selection marks still show.
        const bool running = state.isRunning(app_);
        const bool busy = view_.isBusy();
        runningNote_->setVisible(running);
        include_->setSelected(state.includeSelectedApp());
        include_->setEnabled(!running && !busy);
        // The badge shows while the bundle's URL is already in the cleanup queue.
        bundleQueued_->setVisible(cleanup.contains(app_.bundleURL));
        for (auto* row : rows_) {
            const auto& file = row->file();
            row->setFlags(state.selectedRelatedIDs().count(file.url.path) > 0, running || busy,
                          cleanup.contains(file.url));
        }
        // The count comes from applicationCandidates, the same function addSelectedToQueue uses.
        // The button is enabled only for a non-zero count on a view that is not busy.
        const auto count = applicationCandidates(app_, state, cleanup).size();
        ready_->setText(QString::number(count) + QStringLiteral(" ready to add"));
        add_->setEnabled(count > 0 && !busy);
    }

private:
    ApplicationsWorkspaceView& view_;
    InstalledApp app_;
    bool hasOtherCopy_ = false;
    InlineNote* runningNote_;
    StateCheckBox* include_;
    QWidget* bundleQueued_;
    std::vector<InventoryRelatedRow*> rows_;
    TextLabel* ready_;
    KitButton* add_;
};

// ---------------------------------------------------------------------------------------------

ApplicationsWorkspaceView::ApplicationsWorkspaceView(InventoryState& state, CleanupState& cleanup, QWidget* parent)
    : InventoryWorkspace(
          state, cleanup, QStringLiteral("applications-workspace"), QStringLiteral("Apps, with a little perspective."),
          QStringLiteral("See each application and choose exactly what belongs in your cleanup queue."), parent) {
    QVBoxLayout* stack = this->stack();

    auto* columns = new QHBoxLayout;
    columns->setSpacing(18);

    // The list pane.
    auto* list = new Card(Theme::panel, 1.0, 14);
    // The list pane keeps 285 points; the detail host takes the rest through its stretch of 1.
    list->setFixedWidth(285);
    auto* pane = new QVBoxLayout(list);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(15, 15, 15, 15);
    searchRow->setSpacing(8);
    searchRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 13, Theme::muted));
    search_ = makeSearchField(QStringLiteral("applications-search"), QStringLiteral("Search applications"),
                              QStringLiteral("Find an application…"), 11);
    // textEdited fires only for user edits, not for setText, so queryChanged writing the field
    // does not loop back here. The text reaches the state as UTF-8 bytes with an explicit length.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        state_.setQuery(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    });
    searchRow->addWidget(search_, 1);
    clearSearch_ = new KitButton;
    clearSearch_->setObjectName(QStringLiteral("applications-clear-search"));
    clearSearch_->addSymbol(QStringLiteral("xmark.circle.fill"), 13, Theme::muted);
    clearSearch_->setAccessibleName(QStringLiteral("Clear application search"));
    clearSearch_->setCursor(Qt::PointingHandCursor);
    // This clears only the state's query. The field and this button are updated by queryChanged.
    connect(clearSearch_, &QAbstractButton::clicked, this, [this] { state_.setQuery(std::string()); });
    searchRow->addWidget(clearSearch_);
    pane->addLayout(searchRow);
    pane->addWidget(new Hairline(Qt::Horizontal));
    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(15, 15, 15, 9);
    caption->addWidget(new SectionEyebrow(QStringLiteral("Applications")));
    caption->addStretch(1);
    count_ = new TextLabel(QString(), systemFont(10, QFont::Normal, FontDesign::monospaced), Theme::muted);
    count_->setObjectName(QStringLiteral("applications-count"));
    caption->addWidget(count_);
    pane->addLayout(caption);
    auto* scroll = new ContentScrollArea;
    makeTransparent(scroll);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // ListKeys counts only ApplicationRow children as rows and activates one by clicking it, the
    // same path a mouse click takes.
    new ListKeys(scroll, ListKeys::Rows{[](QWidget* w) { return qobject_cast<ApplicationRow*>(w) != nullptr; },
                                        {},
                                        [](QWidget* row) { static_cast<ApplicationRow*>(row)->click(); }});
    auto* listContent = new QWidget;
    listContent->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(listContent);
    listLayout_->setContentsMargins(7, 0, 7, 10);
    // Rows are built for every id (Build::everyRow), each from the application at its index in
    // shownApps_. The click handler, wrapped by bind, selects the application whose id it
    // receives.
    list_ = new RowList(
        RowList::Build::everyRow, scroll, 4,
        [this](std::size_t at, const RowList::Bind& bind) -> QWidget* {
            auto* row = new ApplicationRow(shownApps_[at]);
            connect(row, &QAbstractButton::clicked, this,
                    bind([this](const std::string& id) { state_.setSelectedAppID(id); }));
            return row;
        },
        // A new result makes every row anew (see rebuildList): no row is given another application.
        [](QWidget*, std::size_t) {});
    list_->setObjectName(QStringLiteral("applications-rows"));
    listLayout_->addWidget(list_);
    listLayout_->addStretch(1);
    scroll->setWidget(listContent);
    listContent->setAutoFillBackground(false);  // setWidget turns it on
    pane->addWidget(scroll, 1);
    columns->addWidget(list);

    auto* detailHost = new QWidget;
    detailSlot_ = new QVBoxLayout(detailHost);
    detailSlot_->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(detailHost, 1);
    stack->addLayout(columns, 1);

    follow(state_);
    follow(cleanup_);

    // The field, the clear button, the shown query and the shown apps are seeded from the state,
    // so the first refresh rebuilds nothing that already matches.
    const QString query = displayText(state_.query());
    search_->setText(query);
    clearSearch_->setVisible(!state_.query().empty());
    shownQuery_ = state_.query();
    shownApps_ = state_.result().apps;
    rebuildList();
    rebuildDetail();
}

void ApplicationsWorkspaceView::refresh(StateChanges what) {
    using enum StateChange;
    // Only inventory changes touch the rows. Apps are compared as whole values, so a result that
    // differs in any field rebuilds the list, while an equal one only refreshes the flags.
    // rebuildDetail keeps the pane when it can.
    if (what & inventory) {
        // A new result makes the rows anew; a search only shows and hides them, and moves the
        // selection to what it lists.
        if (state_.result().apps != shownApps_) {
            shownApps_ = state_.result().apps;
            rebuildList();
        }
        if (state_.query() != shownQuery_) {
            shownQuery_ = state_.query();
            queryChanged();
        }
        refreshRows();
        rebuildDetail();
    } else if (what & (queue | review)) {
        // A queue or review change refreshes only the pane's flags and count. The list rows depend
        // on inventory state alone.
        refreshDetail();
    }
}

const InstalledApp* ApplicationsWorkspaceView::selectedApp() const {
    const auto& selected = state_.selectedAppID();
    if (!selected) return nullptr;
    // This searches the full result, not the filtered apps, so a selection hidden by the search is
    // still found. The pointer points into state_.result() and is valid only until the result
    // changes.
    for (const auto& app : state_.result().apps)
        if (app.id() == *selected) return &app;
    return nullptr;
}

void ApplicationsWorkspaceView::addSelectedToQueue() {
    // The queue cannot change during a scan, review or move; the button is disabled then anyway.
    if (isBusy()) return;
    // An application started since the last look must block what it uses.
    state_.refreshRunningApplications();
    // It is looked up after the running refresh; with no selection, nothing is queued.
    const InstalledApp* selected = selectedApp();
    if (!selected) return;
    // This is a copy, so the candidates are built from a value that does not point into
    // state_.result() while queue runs.
    const InstalledApp app = *selected;
    queue(applicationCandidates(app, state_, cleanup_),
          "No new items were added. Check the selection and close the application if it\u2019s running.");
}

void ApplicationsWorkspaceView::rebuildList() {
    // One row per application of the result; the search only hides and shows them, so typing
    // builds no widgets. A row shows the application it was made with, so a new result makes
    // every row anew.
    std::vector<std::string> ids;
    ids.reserve(shownApps_.size());
    for (const auto& app : shownApps_) ids.push_back(app.id());
    // Emptying the list first means no row of the old result survives into the new one, even for
    // an id both share. For example, an application whose name changed under the same id gets a
    // fresh row, as the no-op rebinder needs.
    list_->setRows({});
    list_->setRows(std::move(ids));
    applyFilter();
}

void ApplicationsWorkspaceView::applyFilter() {
    // Every listed id that is not among the filtered apps is hidden. With rows A, B and C and a
    // search listing only B, A and C are hidden.
    const auto apps = state_.filteredApps();
    std::unordered_set<std::string_view> listed;
    for (const auto& app : apps) listed.insert(app.id());
    std::unordered_set<std::string> hidden;
    for (const auto& id : list_->ids())
        if (!listed.count(id)) hidden.insert(id);
    list_->setHidden(std::move(hidden));
    // Laid out at once: the rows stand where they are listed as soon as the search changes.
    list_->layout()->activate();
    listLayout_->activate();
    // The count shows the filtered number, not the size of the whole result.
    count_->setText(displayText(text::formatInteger(static_cast<std::int64_t>(apps.size()))));
    refreshRows();
}

void ApplicationsWorkspaceView::refreshRows() {
    const auto& selected = state_.selectedAppID();
    std::unordered_map<std::string_view, const InstalledApp*> byID;
    // The id map covers the whole result, so each built row finds its running state with one
    // lookup. A row whose id is no longer in the result shows as not running.
    for (const auto& app : state_.result().apps) byID.emplace(app.id(), &app);
    list_->forEachBuilt([&](QWidget* widget, std::size_t) {
        auto* row = static_cast<ApplicationRow*>(widget);
        const auto found = byID.find(row->appID());
        const bool running = found != byID.end() && state_.isRunning(*found->second);
        // At most one row is marked selected: the one whose id equals the selected id.
        row->setFlags(selected && *selected == row->appID(), running);
    });
}

void ApplicationsWorkspaceView::rebuildDetail() {
    const InstalledApp* selected = selectedApp();
    // The same application keeps its pane, unless a later scan found or lost another copy of it:
    // that decides what its related section offers.
    if ((selected && detail_ && detail_->app() == *selected &&
         detail_->hasOtherCopy() == state_.hasOtherCopy(*selected)) ||
        (!selected && empty_)) {
        // Refreshing in place keeps the existing pane's widgets, so nothing is rebuilt while the
        // same application stays selected.
        refreshDetail();
        return;
    }
    if (detailArea_) {
        // The old pane is taken out of the slot and hidden at once, but deleted later from the
        // event loop rather than inside this call.
        detailSlot_->removeWidget(detailArea_);
        detailArea_->hide();
        detailArea_->deleteLater();
    }
    // Exactly one of detail_ and empty_ is set below, and detailArea_ points at whichever it is.
    detail_ = nullptr;
    empty_ = nullptr;
    if (selected) {
        detail_ = new Detail(*this, *selected);
        detail_->setObjectName(QStringLiteral("applications-detail"));
        detailArea_ = detail_;
    } else {
        const auto text = applicationsEmptyText(state_.hasLoaded(), state_.isLoading(), state_.query());
        empty_ = new EmptyState(QStringLiteral("app.dashed"), text.title, text.message);
        empty_->setObjectName(QStringLiteral("applications-empty"));
        detailArea_ = empty_;
    }
    detailSlot_->addWidget(detailArea_);
}

void ApplicationsWorkspaceView::refreshDetail() {
    if (detail_) {
        detail_->refresh();
    } else if (empty_) {
        // The empty state's text is recomputed each time, because loading, loaded and the query
        // can change without the empty state being rebuilt.
        const auto text = applicationsEmptyText(state_.hasLoaded(), state_.isLoading(), state_.query());
        empty_->setContent(QStringLiteral("app.dashed"), text.title, text.message);
    }
}

void ApplicationsWorkspaceView::queryChanged() {
    const QString query = displayText(state_.query());
    // setText runs only when the text differs, since it moves the cursor and clears the field's
    // undo history while the user types.
    if (search_->text() != query) search_->setText(query);
    clearSearch_->setVisible(!state_.query().empty());
    applyFilter();
    // Keep the selection while it is still listed, else pick the first match (or none).
    const auto apps = state_.filteredApps();
    const auto& selected = state_.selectedAppID();
    const bool listed = selected && std::any_of(apps.begin(), apps.end(),
                                                [&](const InstalledApp& app) { return app.id() == *selected; });
    if (!listed) state_.setSelectedAppID(apps.empty() ? std::nullopt : std::optional<std::string>{apps.front().id()});
    // Only the pane's contents are refreshed here. Replacing the pane for a new selection is left
    // to rebuildDetail, which refresh calls after this.
    refreshDetail();
}

}  // namespace morvo
