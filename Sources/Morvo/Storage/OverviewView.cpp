/*
 * Builds the Overview section's widgets once and then keeps them in step with AppState. The
 * constructor assembles four stacked parts: the first-scan panel, the metric row, the storage-map
 * panel and the largest-files list. It then calls refresh with every change flag. Later, refresh
 * routes each kind of change to the update methods that depend on it. Those methods compare the
 * snapshot, map root or file list they last built from (weak_ptrs, crumbsRoot_, shownFiles_) and
 * rebuild widgets only when these differ. Local helpers supply the shrinking value text, legend
 * dots, the list card, the parent button's face and a breadcrumb layout that squeezes ancestors
 * before the current folder.
 */
#include "Morvo/Storage/OverviewView.h"

#include "Morvo/Kit/DisplayText.h"
#include "Morvo/Kit/Metrics.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/AppState.h"
#include "Morvo/Storage/FileRow.h"
#include "Morvo/Storage/StorageMapView.h"
#include "MorvoCore/Platform/Text.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace morvo {

namespace {

// One line of text that shrinks to `minimumScale` of its font before it is cut.
class FittingText : public QWidget {
public:
    // The height is fixed to the font's line height, rounded up. The width is left to the layout,
    // because paintEvent adapts the text to whatever width it gets.
    FittingText(QString text, QFont font, double minimumScale, QWidget* parent = nullptr)
        : QWidget(parent), text_(std::move(text)), font_(std::move(font)), minimumScale_(minimumScale) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(font_).height())));
    }
    void setText(const QString& text) {
        text_ = text;
        update();
    }
    const QString& text() const { return text_; }

protected:
    // When the text is too wide, the font is scaled by width/natural but never below
    // minimumScale_, and then elided. Example: a pixel size of 23 and a natural width of 200 in
    // 150 pixels gives max(0.7, 0.75) = 0.75, so 17 px. In 100 pixels the scale stops at 0.7 (16
    // px) and the end is elided.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = font_;
        const double natural = QFontMetricsF(font).horizontalAdvance(text_);
        // Scaling only happens when natural exceeds the width, so text that fits keeps the full
        // font.
        if (natural > width() && natural > 0)
            font.setPixelSize(
                std::max(1, static_cast<int>(font_.pixelSize() * std::max(minimumScale_, width() / natural))));
        painter.setFont(font);
        painter.setPen(Theme::text());
        drawTextLine(painter, rect(), Qt::AlignLeft | Qt::AlignBottom,
                     elidedText(font, text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
    QFont font_;
    double minimumScale_;
};

// A filled circle in a category tint.
class Dot : public QWidget {
public:
    // Mouse events pass through the dot to the widgets behind it.
    Dot(AdaptiveColor color, int size, QWidget* parent = nullptr) : QWidget(parent), color_(color) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is taken from color_ at each paint, so the dot shows whatever value it yields
        // at that moment.
        painter.setBrush(color_());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    AdaptiveColor color_;
};

// The card behind the largest files: Theme::panel in a radius-12 shape with a 1-point border.
class ListCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { paintCard(*this, metrics::cardRadius); }
};

// The parent-folder button's face: Theme::elevated in a radius-5 shape.
class ElevatedButtonStyle : public PlainButtonStyle {
public:
    void paintBackground(QPainter& painter, const QRectF& bounds, bool) const override {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(bounds, 5), Theme::elevated());
        painter.restore();
    }
    // The focus ring follows the button's own bounds, with no inset or outset.
    QRectF focusRingRect(const QRectF& bounds) const override { return bounds; }
};

// The breadcrumbs' row. When the crumbs do not fit at their full width, the folders further up
// give way first, each down to a few characters, and the current folder (the last crumb, the one
// that says where the map is) keeps its full name as long as anything else can yield. Chevrons
// keep their size.
class BreadcrumbLayout : public QHBoxLayout {
public:
    // These are floors in pixels for squeezing a crumb. A crumb whose hint is already narrower
    // keeps its hint.
    static constexpr int ancestorMinimum = 28;  // "A…"
    static constexpr int currentMinimum = 64;

    // This adds each item's floor plus the spacing between items. Example: crumbs and chevrons in
    // the order 28-floor, 8, 28-floor, 8, current 64-floor, at spacing 7, give 28+8+28+8+64+4·7 =
    // 164.
    QSize minimumSize() const override {
        int width = 0;
        int height = 0;
        const int n = count();
        for (int i = 0; i < n; ++i) {
            QLayoutItem* item = itemAt(i);
            width += minimumWidth(i, item);
            height = std::max(height, item->sizeHint().height());
        }
        return {width + std::max(0, n - 1) * spacing(), height};
    }

    // This starts from every item's hint and takes the overflow from ancestors first, then from
    // the current crumb. Example: hints 100, 8, 120, 8, 90 at spacing 7 total 354; in a 250-pixel
    // rect the excess is 104. The first crumb gives 72 (down to 28), the second gives 32 (down to
    // 88), and the current crumb keeps 90.
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const int n = count();
        std::vector<int> widths(static_cast<std::size_t>(n));
        int total = std::max(0, n - 1) * spacing();
        for (int i = 0; i < n; ++i) total += widths[i] = itemAt(i)->sizeHint().width();
        int excess = total - rect.width();
        // Ancestors first, from the top of the tree down; the current folder last.
        const int last = lastCrumb();
        for (int i = 0; i < n && excess > 0; ++i) {
            if (i == last || !isCrumb(itemAt(i))) continue;
            const int give = std::min(excess, widths[i] - minimumWidth(i, itemAt(i)));
            if (give > 0) {
                widths[i] -= give;
                excess -= give;
            }
        }
        // The current crumb shrinks only when the ancestors have reached their floors, and then
        // only down to currentMinimum.
        if (excess > 0 && last >= 0) widths[last] -= std::min(excess, widths[last] - minimumWidth(last, itemAt(last)));
        int x = rect.x();
        for (int i = 0; i < n; ++i) {
            // Each item is centred vertically, and its height is capped at the row's height.
            const int h = std::min(rect.height(), itemAt(i)->sizeHint().height());
            itemAt(i)->setGeometry(QRect(x, rect.y() + (rect.height() - h) / 2, widths[i], h));
            x += widths[i] + spacing();
        }
    }

private:
    // Only KitButton items count as crumbs. Anything else, such as a chevron symbol, always keeps
    // its hint width.
    static bool isCrumb(QLayoutItem* item) { return qobject_cast<KitButton*>(item->widget()) != nullptr; }
    int lastCrumb() const {
        for (int i = count() - 1; i >= 0; --i)
            if (isCrumb(itemAt(i))) return i;
        return -1;
    }
    // The current crumb is found again on each call. This stays cheap because updateBreadcrumbs
    // adds at most four crumbs and three chevrons.
    int minimumWidth(int index, QLayoutItem* item) const {
        const int hint = item->sizeHint().width();
        if (!isCrumb(item)) return hint;
        return std::min(hint, index == lastCrumb() ? currentMinimum : ancestorMinimum);
    }
};

// The result uses one decimal in the user's locale, for example 12.34 becomes "12.3s", with the
// locale's decimal separator.
QString durationText(double seconds) { return QLocale().toString(seconds, 'f', 1) + QStringLiteral("s"); }

// This takes items from the front until the layout is empty and recurses into nested layouts, such
// as the row dividers. Widgets are deleted later rather than at once, so a widget whose own signal
// led here is not destroyed mid-delivery.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

}  // namespace

// --- MetricView ----------------------------------------------------------------------------------

MetricView::MetricView(QString title, QString value, QString subtitle, QString symbol, AdaptiveColor color,
                       QWidget* parent)
    : QWidget(parent), value_(std::move(value)) {
    // Each card grows sideways at a fixed height. The three cards share the row equally because
    // each is added with stretch 1.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(metrics::cardPadding, metrics::cardPadding, metrics::cardPadding, metrics::cardPadding);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    titleLabel_ = new TextLabel(title, metrics::capsCaptionFont(), Theme::secondary);
    top->addWidget(titleLabel_);
    top->addStretch(1);
    top->addWidget(new SymbolView(symbol, 11, color));
    layout->addLayout(top);

    // The value may shrink to 70% of its 23-point font before it is cut.
    valueText_ = new FittingText(value_, systemFont(23, QFont::Medium, FontDesign::rounded, -0.7), 0.7);
    layout->addWidget(valueText_);

    subtitleLabel_ = new TextLabel(subtitle, systemFont(9), Theme::muted);
    layout->addWidget(subtitleLabel_);
}

void MetricView::setValue(const QString& value) {
    // Unchanged values return early and cause no repaint. The cast holds because the constructor
    // always makes valueText_ a FittingText.
    if (value == value_) return;
    value_ = value;
    static_cast<FittingText*>(valueText_)->setText(value);
}

QString MetricView::title() const { return titleLabel_->text(); }
QString MetricView::subtitle() const { return subtitleLabel_->text(); }

// This draws the card behind the child widgets.
void MetricView::paintEvent(QPaintEvent*) { paintCard(*this, metrics::cardRadius); }

// --- OverviewView --------------------------------------------------------------------------------

OverviewView::OverviewView(AppState& state, QWidget* parent) : FollowingSectionView(parent), state_(state) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Both scroll bars are turned off, so the area shows no bars whatever the page's height.
    scroll_ = new ContentScrollArea;
    makeTransparent(scroll_);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* content = new QVBoxLayout(page);
    content->setContentsMargins(metrics::pageMargin, metrics::pageMargin, metrics::pageMargin, metrics::pageMargin);
    content->setSpacing(22);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        new TextLabel(QStringLiteral("A little clarity. A lot of space."), metrics::pageTitleFont(), Theme::text));
    subtitle_ = new TextLabel(QString(), metrics::pageSubtitleFont(), Theme::secondary);
    header->addWidget(subtitle_);
    content->addLayout(header);

    // The build order is the top-to-bottom order of the page.
    buildFirstScan(content);
    buildMetrics(content);
    buildStorageMap(content);
    buildLargestFiles(content);
    content->addStretch(1);
    scroll_->setWidget(page);
    page->setAutoFillBackground(false);  // setWidget turns it on; the window's background shows through

    // Every part must exist before this first refresh, because the update methods use the widget
    // pointers without checks.
    follow(state_);
    refresh(allStateChanges);
}

// A scan change touches every part. Navigation touches only the map panel and the selection, and
// search only the largest files. A change carrying several flags runs each matching group once.
void OverviewView::refresh(StateChanges what) {
    using enum StateChange;
    if (what & scan) {
        updateShape();
        updateFirstScan();
        updateMetrics();
    }
    if (what & (scan | navigation)) {
        updateMapPanel();
        updateSelection();
    }
    if (what & (scan | search)) updateLargestFiles();
}

// The base reset runs first, then the map's hover and keyboard tile are cleared.
void OverviewView::reset() {
    SectionView::reset();
    map_->resetTransientState();
}

// Both the scanning and idle parts go into the same stack. updateFirstScan shows exactly one of
// them at a time.
void OverviewView::buildFirstScan(QVBoxLayout* content) {
    firstScan_ = new Panel(30);
    firstScan_->setObjectName(QStringLiteral("overview-first-scan"));
    auto* stack = firstScan_->contentLayout();
    stack->setSpacing(24);

    auto* top = new QHBoxLayout;
    top->setSpacing(17);
    top->addWidget(new SymbolView(QStringLiteral("internaldrive"), 38, Theme::accent), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    firstScanHeading_ =
        new TextLabel(QString(), systemFont(21, QFont::Medium, FontDesign::standard, -0.5), Theme::text);
    texts->addWidget(firstScanHeading_);
    // This is a starting path only; updateFirstScan replaces it with the scan URL when one is set.
    firstScanPath_ = new PathText(state_.snapshot()->nodeWithoutChildren(DiskSnapshot::rootIndex).url);
    texts->addWidget(firstScanPath_);
    top->addLayout(texts, 1);
    stack->addLayout(top);

    scanningPart_ = new QWidget;
    auto* scanning = new QVBoxLayout(scanningPart_);
    scanning->setContentsMargins(0, 0, 0, 0);
    scanning->setSpacing(24);
    progressBar_ = new QProgressBar;
    // A 0–0 range makes QProgressBar show a busy indicator instead of a fraction.
    progressBar_->setRange(0, 0);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(5);
    Theme::track(progressBar_, [bar = progressBar_] {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, Theme::accent());
        // Base and Window both get the elevated colour, so the groove has that colour whichever of
        // the two roles the style paints it with.
        palette.setColor(QPalette::Base, Theme::elevated());
        palette.setColor(QPalette::Window, Theme::elevated());
        bar->setPalette(palette);
    });
    scanning->addWidget(progressBar_);
    auto* counts = new QHBoxLayout;
    filesFound_ = new TextLabel(QString(), systemFont(12), Theme::secondary);
    bytesIndexed_ = new TextLabel(QString(), systemFont(12), Theme::secondary);
    counts->addWidget(filesFound_);
    counts->addStretch(1);
    counts->addWidget(bytesIndexed_);
    scanning->addLayout(counts);
    scanning->addWidget(new TextLabel(QStringLiteral("Names and sizes only. Your files stay on this Mac."),
                                      systemFont(11), Theme::muted));
    stack->addWidget(scanningPart_);

    idlePart_ = new QWidget;
    auto* idle = new QVBoxLayout(idlePart_);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(24);
    idle->addWidget(
        new TextLabel(QStringLiteral("Scan a folder or disk to build its storage map and find large files."),
                      systemFont(12), Theme::secondary));
    auto* choose = new KitButton(std::make_shared<AccentButtonStyle>());
    choose->addText(QStringLiteral("Choose a folder"));
    connect(choose, &QAbstractButton::clicked, this, [this] { state_.chooseFolder(); });
    idle->addWidget(choose, 0, Qt::AlignLeft);
    stack->addWidget(idlePart_);

    content->addWidget(firstScan_);
}

void OverviewView::buildMetrics(QVBoxLayout* content) {
    metrics_ = new QWidget;
    metrics_->setObjectName(QStringLiteral("overview-metrics"));
    auto* row = new QHBoxLayout(metrics_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The order is relied on: updateMetrics writes index 0 as size, 1 as file count and 2 as
    // duration.
    metricViews_ = {
        new MetricView(QStringLiteral("SCANNED SIZE"), QString(), QStringLiteral("Logical file size"),
                       QStringLiteral("chart.pie"), Theme::accent),
        new MetricView(QStringLiteral("FILES INDEXED"), QString(), QStringLiteral("Ready to explore"),
                       QStringLiteral("doc.on.doc"), Theme::mint),
        new MetricView(QStringLiteral("SCAN TIME"), QString(), QStringLiteral("Processed on this Mac"),
                       QStringLiteral("bolt"), Theme::warning),
    };
    for (MetricView* metric : metricViews_) row->addWidget(metric, 1);
    content->addWidget(metrics_);
}

void OverviewView::buildStorageMap(QVBoxLayout* content) {
    mapPanel_ = new Panel(18);
    auto* stack = mapPanel_->contentLayout();
    stack->setSpacing(15);

    auto* title = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(new TextLabel(QStringLiteral("Storage map"), systemFont(15, QFont::DemiBold), Theme::text));
    titles->addWidget(new TextLabel(QStringLiteral("Every block tells a story. Larger blocks use more space."),
                                    systemFont(10), Theme::secondary));
    title->addLayout(titles);
    title->addStretch(1);
    mapSize_ = new TextLabel(QString(), systemFont(14, QFont::Medium, FontDesign::rounded), Theme::secondary);
    title->addWidget(mapSize_, 0, Qt::AlignTop);
    stack->addLayout(title);

    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(7);
    parentButton_ = new KitButton(std::make_shared<ElevatedButtonStyle>());
    parentButton_->setObjectName(QStringLiteral("overview-map-parent"));
    parentButton_->addSymbol(QStringLiteral("arrow.up"), 10);
    parentButton_->setFixedSize(24, 22);
    parentButton_->setToolTip(QStringLiteral("Go to parent folder"));
    parentButton_->setAccessibleName(QStringLiteral("Go to parent folder"));
    // At the scan root, parent() is empty and the click does nothing; updateMapPanel also disables
    // the button there.
    connect(parentButton_, &QAbstractButton::clicked, this, [this] {
        const DiskSnapshot& snapshot = *state_.snapshot();
        if (auto parent = snapshot.parent(state_.mapRootIndex())) state_.navigate(snapshot.path(*parent));
    });
    navigation->addWidget(parentButton_);
    breadcrumbLayout_ = new BreadcrumbLayout;
    breadcrumbLayout_->setSpacing(7);
    navigation->addLayout(breadcrumbLayout_);
    navigation->addStretch(1);
    navigation->addWidget(new TextLabel(QStringLiteral("Double-click to explore"), systemFont(9), Theme::muted));
    stack->addLayout(navigation);

    // The first callback only selects a tile. The second moves the map root to the given id.
    map_ = new StorageMapView(
        state_.snapshot(), state_.mapRootID(), state_.selectedID(),
        [this](const std::string& id) { state_.setSelectedID(id); },
        [this](const std::string& id) { state_.navigate(id); });
    map_->setObjectName(QStringLiteral("overview-storage-map"));
    map_->setFixedHeight(267);
    stack->addWidget(map_);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(13);
    // Each category gets one dot and one name, in the order of allFileCategories.
    for (FileCategory category : allFileCategories) {
        auto* item = new QHBoxLayout;
        item->setSpacing(5);
        item->addWidget(new Dot(tint(category), 5), 0, Qt::AlignVCenter);
        item->addWidget(new TextLabel(displayText(displayName(category)), systemFont(9), Theme::secondary));
        legend->addLayout(item);
    }
    legend->addStretch(1);
    stack->addLayout(legend);

    content->addWidget(mapPanel_);
}

void OverviewView::buildLargestFiles(QVBoxLayout* content) {
    largestFiles_ = new QWidget;
    largestFiles_->setObjectName(QStringLiteral("overview-largest-files"));
    auto* stack = new QVBoxLayout(largestFiles_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(13);

    auto* header = new QHBoxLayout;
    header->addWidget(
        new TextLabel(QStringLiteral("Room to rediscover"), systemFont(15, QFont::DemiBold), Theme::text));
    header->addStretch(1);
    auto* viewAll = new KitButton;
    viewAll->setSpacing(5);
    viewAll->addText(QStringLiteral("View all files"), systemFont(10, QFont::Medium), Theme::accent);
    viewAll->addSymbol(QStringLiteral("arrow.up.right"), 10, Theme::accent);
    // Passing nullopt asks for the files view with no particular file.
    connect(viewAll, &QAbstractButton::clicked, this, [this] { state_.showFiles(std::nullopt); });
    header->addWidget(viewAll);
    stack->addLayout(header);

    auto* card = new ListCard;
    // The card starts empty; updateLargestFiles fills and refills this layout.
    listLayout_ = new QVBoxLayout(card);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    stack->addWidget(card);

    content->addWidget(largestFiles_);
}

// When scanned is true, only the results show; otherwise only the first-scan panel shows. The
// "Reading" subtitle appears only while the first scan is still running.
void OverviewView::updateShape() {
    const bool scanned = state_.hasScannedFolder();
    // "Reading" only while a scan runs: after a failed or stopped first scan nothing is read.
    subtitle_->setText(scanned || !state_.isScanning()
                           ? QStringLiteral("Your files, seen from a different perspective.")
                           : QStringLiteral("Reading the files on your Mac. Everything here comes from your storage."));
    firstScan_->setVisible(!scanned);
    metrics_->setVisible(scanned);
    mapPanel_->setVisible(scanned);
    largestFiles_->setVisible(scanned);
}

void OverviewView::updateFirstScan() {
    const bool scanning = state_.isScanning();
    firstScanHeading_->setText(scanning ? QStringLiteral("Getting to know your storage.")
                                        : QStringLiteral("Choose where to look."));
    // The folder being scanned takes precedence; without one, the current snapshot's root is
    // shown.
    firstScanPath_->setUrl(state_.scanURL() ? *state_.scanURL()
                                            : state_.snapshot()->nodeWithoutChildren(DiskSnapshot::rootIndex).url);
    scanningPart_->setVisible(scanning);
    idlePart_->setVisible(!scanning);
    const auto& progress = state_.progress();
    // Without progress data, both counts read zero.
    filesFound_->setText(displayText(text::formatInteger(progress ? progress->fileCount : 0)) +
                         QStringLiteral(" files found"));
    bytesIndexed_->setText(formatByteCount(progress ? progress->logicalBytes : 0) + QStringLiteral(" indexed so far"));
}

void OverviewView::updateMetrics() {
    // This recomputes only for a new snapshot. An empty or expired weak_ptr locks to null, which
    // never equals the live snapshot, so the first call always fills the cards.
    if (metricsSnapshot_.lock() == state_.snapshot()) return;
    metricsSnapshot_ = state_.snapshot();
    const DiskSnapshot& snapshot = *state_.snapshot();
    metricViews_[0]->setValue(formatByteCount(snapshot.logicalSize(DiskSnapshot::rootIndex)));
    metricViews_[1]->setValue(displayText(text::formatInteger(snapshot.visitedFileCount)));
    metricViews_[2]->setValue(durationText(snapshot.duration()));
}

void OverviewView::updateMapPanel() {
    const DiskSnapshot& snapshot = *state_.snapshot();
    const DiskSnapshot::Index mapRoot = state_.mapRootIndex();
    mapSize_->setText(formatByteCount(snapshot.logicalSize(mapRoot)));
    parentButton_->setEnabled(snapshot.parent(mapRoot).has_value());
    // The map is given the snapshot and root on every call; only the breadcrumbs below are cached.
    map_->setContent(state_.snapshot(), state_.mapRootID());
    map_->setSelectedID(state_.selectedID());
    updateBreadcrumbs();
}

void OverviewView::updateBreadcrumbs() {
    // The flag forces the first build regardless of how the cached values compare. After that, the
    // crumbs are rebuilt only when the snapshot or map root changes.
    if (crumbsMade_ && crumbsSnapshot_.lock() == state_.snapshot() && crumbsRoot_ == state_.mapRootID()) return;
    crumbsMade_ = true;
    crumbsSnapshot_ = state_.snapshot();
    crumbsRoot_ = state_.mapRootID();
    clearLayout(breadcrumbLayout_);
    const DiskSnapshot& snapshot = *state_.snapshot();
    const std::vector<DiskSnapshot::Index> crumbs = state_.breadcrumbIndexes();
    // Only the last four crumbs show. Example: six crumbs give first = 2, so crumbs 2 to 5 are
    // shown with three chevrons between them.
    const std::size_t first = crumbs.size() > 4 ? crumbs.size() - 4 : 0;
    for (std::size_t i = first; i < crumbs.size(); ++i) {
        if (i > first) breadcrumbLayout_->addWidget(new SymbolView(QStringLiteral("chevron.right"), 8, Theme::muted));
        auto* button = new KitButton;
        button->setObjectName(QStringLiteral("overview-breadcrumb"));
        const std::string id = snapshot.path(crumbs[i]);
        button->addText(displayText(snapshot.name(crumbs[i])), systemFont(10, QFont::Medium),
                        id == state_.mapRootID() ? Theme::text : Theme::secondary);
        // The id is captured by value, so each button keeps its own path after the loop's string
        // goes away.
        connect(button, &QAbstractButton::clicked, this, [this, id] { state_.navigate(id); });
        breadcrumbLayout_->addWidget(button);
    }
}

void OverviewView::updateLargestFiles() {
    // The rows show the files and their share of the scan; the selection is updateSelection's.
    if (filesMade_ && filesSnapshot_.lock() == state_.snapshot() && shownFiles_ == state_.overviewFiles()) return;
    filesMade_ = true;
    filesSnapshot_ = state_.snapshot();
    shownFiles_ = state_.overviewFiles();
    clearLayout(listLayout_);
    rows_.clear();
    const auto& files = state_.overviewFiles();
    // When the list is empty, rows_ stays empty, so updateSelection has no rows to mark.
    if (files.empty()) {
        auto* empty = new TextLabel(QStringLiteral("No files to show yet."), systemFont(12), Theme::secondary);
        empty->setContentsMargins(20, 20, 20, 20);
        listLayout_->addWidget(empty);
        return;
    }
    // Every row gets the scan root, so each file's share is measured against the whole scan, not
    // the map's current folder.
    const DiskNode root = state_.snapshot()->nodeWithoutChildren(DiskSnapshot::rootIndex);
    // At most three files are shown, with a hairline indented by 49 between neighbours. Example:
    // five files give three rows and two dividers.
    const std::size_t shown = std::min<std::size_t>(files.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string id = files[i].id;
        auto* row =
            new FileRow(files[i], root, state_.selectedID() == id, true, [this, id] { state_.setSelectedID(id); });
        rows_.push_back(row);
        listLayout_->addWidget(row);
        if (i + 1 < shown) {
            auto* divider = new QHBoxLayout;
            divider->setContentsMargins(49, 0, 0, 0);
            divider->addWidget(new Hairline(Qt::Horizontal));
            listLayout_->addLayout(divider);
        }
    }
}

// The highlight is moved on the existing map and rows without rebuilding any widget.
void OverviewView::updateSelection() {
    map_->setSelectedID(state_.selectedID());
    for (FileRow* row : rows_) row->setSelected(state_.selectedID() == row->nodeID());
}

}  // namespace morvo
