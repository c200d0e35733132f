/*
 * Builds the left sidebar: a brand header, a scrollable list of section and category rows, a scan
 * card, and two footer rows for appearance and about. SidebarRow paints both kinds of row itself
 * from its title, symbol, category, total and selection. SidebarView owns the rows and updates
 * their selection and totals when AppState reports navigation, search or scan changes. On each
 * resize the view shrinks its vertical gaps, down to half their size, so the column fits its
 * height. ScanCard shows the state of the current or last scan, with a CategoryBar dividing its
 * width among the category totals.
 */
#include "Morvo/Shell/SidebarView.h"

#include "Morvo/Kit/DisplayText.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/AppState.h"
#include "MorvoCore/Platform/Text.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvo {

namespace {

// The symbol name each section row draws; the return after the switch covers values outside the
// enum.
const char* sectionSymbol(AppSection section) {
    switch (section) {
    case AppSection::overview:
        return "square.grid.2x2";
    case AppSection::largeFiles:
        return "doc.text.magnifyingglass";
    case AppSection::cleanup:
        return "tray";
    case AppSection::caches:
        return "externaldrive.badge.timemachine";
    case AppSection::applications:
        return "square.stack.3d.up";
    case AppSection::leftovers:
        return "sparkles";
    }
    return "square.grid.2x2";
}

}  // namespace

// The same fallback applies here: an out-of-range section reads as Overview.
QString sectionTitle(AppSection section) {
    switch (section) {
    case AppSection::overview:
        return QStringLiteral("Overview");
    case AppSection::largeFiles:
        return QStringLiteral("Large files");
    case AppSection::cleanup:
        return QStringLiteral("Cleanup");
    case AppSection::caches:
        return QStringLiteral("Caches & logs");
    case AppSection::applications:
        return QStringLiteral("Applications");
    case AppSection::leftovers:
        return QStringLiteral("Leftovers");
    }
    return QStringLiteral("Overview");
}

namespace {

constexpr int kRowOuter = 12;  // the row button's horizontal padding
constexpr int kLabelPadding = 13;

// A plain row of the sidebar's foot (Appearance, About Morvo).
class FootRow : public KitButton {
public:
    // A null style leaves the row's look to what the caller adds to it.
    explicit FootRow(QWidget* parent) : KitButton(nullptr, parent) {}
};

}  // namespace

// ---------------------------------------------------------------------------------------------

SidebarRow::SidebarRow(Kind kind, QString title, QString symbol, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), title_(std::move(title)), symbol_(std::move(symbol)) {
    setAccessibleName(title_);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A section row is 41 high but paints its highlight only 38 high (see labelRect), so 3 pixels
    // separate stacked section rows. Category rows are 34 high with no such gap.
    setFixedHeight(kind_ == Kind::section ? 38 + 3 : 34);
}

void SidebarRow::setSelected(bool selected) {
    // Repaints only on a real change; refreshSelection calls this for every row on every
    // navigation change.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void SidebarRow::setCategory(FileCategory category) {
    category_ = category;
    update();
}

void SidebarRow::setTotalText(QString text) {
    // An empty string hides the total, and the title then takes the row's full width.
    if (total_ == text) return;
    total_ = std::move(text);
    update();
}

// 205 is only the preferred width; the Expanding policy lets the list stretch the row.
QSize SidebarRow::sizeHint() const { return {205, height()}; }

QRectF SidebarRow::labelRect() const {
    const double labelHeight = kind_ == Kind::section ? 38 : 34;
    // The highlight is inset 12 on each side and starts at the top, so a section row's extra 3
    // pixels fall below it.
    return QRectF(kRowOuter, 0, width() - 2 * kRowOuter, labelHeight);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF label = labelRect();
    if (selected_) p.fillPath(roundedRect(label, 8), kind_ == Kind::section ? Theme::accent(0.09) : Theme::elevated());
    const QRectF content = label.adjusted(kLabelPadding, 0, -kLabelPadding, 0);

    if (kind_ == Kind::section) {
        const QColor fg = selected_ ? Theme::accent() : Theme::secondary();
        drawSymbol(p, QRectF(content.left(), content.top(), 16, content.height()), symbol_.toStdString(), 13, fg);
        // The text starts 27 in: 16 for the symbol plus an 11 gap.
        const double textX = content.left() + 16 + 11;
        // The selected row leaves 12 at its right edge for the 2-radius accent dot drawn 2 in from
        // the content edge.
        const double dotSpace = selected_ ? 4 + 8 : 0;
        p.setFont(systemFont(12, selected_ ? QFont::Medium : QFont::Normal));
        p.setPen(fg);
        const QRectF textRect(textX, content.top(), content.right() - textX - dotSpace, content.height());
        drawTextLine(p, textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     elidedText(p.font(), title_, Qt::ElideRight, static_cast<int>(textRect.width())));
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::accent());
            p.drawEllipse(QPointF(content.right() - 2, content.center().y()), 2, 2);
        }
    } else {
        const QColor fg = selected_ ? Theme::text() : Theme::secondary();
        p.setPen(Qt::NoPen);
        p.setBrush(tint(category_)());
        // The category's colour dot, radius 3, centred 6 in; the title starts 20 in.
        p.drawEllipse(QPointF(content.left() + 6, content.center().y()), 3, 3);
        const double textX = content.left() + 12 + 8;
        double right = content.right();
        if (!total_.isEmpty()) {
            const QFont mono = monospacedFont(8);
            p.setFont(mono);
            p.setPen(Theme::muted());
            const double w = QFontMetricsF(mono).horizontalAdvance(total_);
            drawTextLine(p, QRectF(right - w - 1, content.top(), w + 1, content.height()),
                         Qt::AlignVCenter | Qt::AlignRight, total_);
            // The title's right edge moves back by the total's width plus 8. Example: a 40-wide
            // total leaves the title ending 48 before the content edge.
            right -= w + 8;
        }
        p.setFont(systemFont(11));
        p.setPen(fg);
        // Clamped at zero so a very wide total cannot give the title a negative width.
        const QRectF textRect(textX, content.top(), std::max(0.0, right - textX), content.height());
        drawTextLine(p, textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     elidedText(p.font(), title_, Qt::ElideRight, static_cast<int>(textRect.width())));
    }
}

// ---------------------------------------------------------------------------------------------

SidebarView::SidebarView(AppState& state, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), state_(state), openSettings_(std::move(openSettings)) {
    setObjectName(QString());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Brand header.
    auto* brand = new QHBoxLayout();
    brand_ = brand;
    brand->setContentsMargins(24, 29, 0, 25);
    brand->setSpacing(10);
    brand->addWidget(new MorvoMark(34, this));
    brand->addWidget(new TextLabel(QStringLiteral("morvo"), systemFont(26, QFont::DemiBold, FontDesign::rounded, -1),
                                   Theme::text, this));
    brand->addStretch();
    column->addLayout(brand);

    // Navigation list.
    auto* scroll = new QScrollArea(this);
    QWidget* list = transparentScrollContent(scroll);
    list_ = list;
    auto* rows = new QVBoxLayout(list);
    rows_ = rows;
    rows->setContentsMargins(0, 0, 0, 18);
    rows->setSpacing(0);

    auto addCaption = [&](const char* text, int top, int bottom) {
        auto* eyebrow = new SectionEyebrow(QString::fromUtf8(text), list);
        eyebrow->setContentsMargins(0, 0, 0, 0);
        rows->addSpacing(top);
        // Only gaps with a positive top are kept for fitGaps. Of the three captions, the first has
        // top 0, which leaves exactly the two gaps that kCaptionTop is counted twice for.
        if (top > 0) captionGaps_.push_back(rows->itemAt(rows->count() - 1)->spacerItem());
        auto* line = new QHBoxLayout();
        line->setContentsMargins(25, 0, 0, 0);
        line->addWidget(eyebrow);
        rows->addLayout(line);
        rows->addSpacing(bottom);
    };
    auto addSection = [&](AppSection section) {
        auto* row = new SidebarRow(SidebarRow::Kind::section, sectionTitle(section),
                                   QString::fromLatin1(sectionSymbol(section)), list);
        // Choosing a section clears any category filter, so the section's row takes the highlight.
        connect(row, &QAbstractButton::clicked, this, [this, section] {
            state_.setSection(section);
            state_.setCategory(std::nullopt);
        });
        sectionRows_.emplace_back(section, row);
        rows->addWidget(row);
    };

    addCaption("Workspace", 0, 12);
    addSection(AppSection::overview);
    addSection(AppSection::largeFiles);
    addCaption("Make room", 22, 10);
    for (AppSection s : {AppSection::cleanup, AppSection::caches, AppSection::applications, AppSection::leftovers})
        addSection(s);
    addCaption("Collections", 22, 10);
    for (FileCategory category : allFileCategories) {
        auto* row = new SidebarRow(SidebarRow::Kind::category, displayText(displayName(category)), QString(), list);
        row->setCategory(category);
        // A category row filters files by its category; refreshSelection then highlights it
        // instead of the workspace row.
        connect(row, &QAbstractButton::clicked, this, [this, category] { state_.showFiles(category); });
        categoryRows_.emplace_back(category, row);
        rows->addWidget(row);
    }
    rows->addStretch();
    column->addWidget(scroll, 1);

    // Scan card.
    card_ = new ScanCard(state_, this);
    auto* cardLine = new QHBoxLayout();
    cardLine_ = cardLine;
    cardLine->setContentsMargins(16, 0, 16, 20);
    cardLine->addWidget(card_);
    column->addLayout(cardLine);

    // Appearance row.
    auto* appearance = new FootRow(this);
    appearance->setSpacing(9);
    const QFont rowFont = systemFont(11);
    appearance->addSymbol(QStringLiteral("paintpalette"), 11, Theme::secondary)
        .addText(QStringLiteral("Appearance"), rowFont, Theme::secondary)
        .addSpacer()
        .addSymbol(QStringLiteral("gearshape"), 10, Theme::secondary);
    appearance->setOuterMargins(QMarginsF(24, 0, 24, 15));
    appearance->setToolTip(QStringLiteral("Choose Light or Dark appearance (Ctrl+,)"));
    // The callback may be empty, in which case the row does nothing.
    connect(appearance, &QAbstractButton::clicked, this, [this] {
        if (openSettings_) openSettings_();
    });
    column->addWidget(appearance);

    // About row.
    auto* about = new FootRow(this);
    about->addSymbol(QStringLiteral("sparkle"), 11, Theme::muted)
        .addText(QStringLiteral("About Morvo"), rowFont, Theme::muted)
        .addSpacer()
        .addText(QStringLiteral(MORVO_SHORT_VERSION), monospacedFont(10), Theme::muted);
    about->setAccessibleName(QStringLiteral("About Morvo"));
    about->setOuterMargins(QMarginsF(24, 0, 24, 22));
    connect(about, &QAbstractButton::clicked, this, [this] { state_.setSheet(AppSheet::about); });
    column->addWidget(about);

    appearanceRow_ = appearance;
    aboutRow_ = about;

    // Every change signal goes to refresh, which itself picks what to redo from the change flags.
    connect(&state_, &AppState::changed, this, &SidebarView::refresh);
    // The first pass does not wait for a change signal, so the rows are right as soon as the view
    // is shown.
    refreshSelection();
    refreshTotals();
}

void SidebarView::refresh(StateChanges what) {
    using enum StateChange;
    if (what & (navigation | search)) refreshSelection();
    // A scan change can move category totals as well as the card's figures and bar.
    if (what & scan) {
        refreshTotals();
        card_->refresh();
    }
}

SidebarRow* SidebarView::sectionRow(AppSection section) const {
    // Linear search over the few rows; null when the section has no row.
    for (const auto& [s, row] : sectionRows_)
        if (s == section) return row;
    return nullptr;
}

SidebarRow* SidebarView::categoryRow(FileCategory category) const {
    for (const auto& [c, row] : categoryRows_)
        if (c == category) return row;
    return nullptr;
}

void SidebarView::refreshSelection() {
    const AppSection current = state_.section();
    const auto category = state_.category();
    for (const auto& [section, row] : sectionRows_) {
        // Overview and Large files are the views that show a category's files. Example: Large
        // files with a category set leaves no section row highlighted, while Cleanup with a
        // category set keeps its own highlight.
        const bool workspaceRow = section == AppSection::overview || section == AppSection::largeFiles;
        // While a category filter is set its row is the highlighted one, not the workspace row.
        row->setSelected(section == current && (!workspaceRow || !category));
    }
    for (const auto& [c, row] : categoryRows_) row->setSelected(category == c);
}

void SidebarView::refreshTotals() {
    const auto& totals = state_.categoryTotals();
    for (const auto& [c, row] : categoryRows_) {
        auto it = totals.find(c);
        // A missing or zero total gives an empty text, so the row shows no figure rather than a
        // zero size.
        row->setTotalText(it != totals.end() && it->second > 0 ? formatByteCount(it->second) : QString());
    }
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::sidebar());
}

namespace {
// The vertical gaps of the column: brand top and bottom, above "Make room" and above
// "Collections", under the list, under the card, under the Appearance and the About rows.
constexpr int kBrandTop = 29, kBrandBottom = 25, kCaptionTop = 22, kListBottom = 18, kCardBottom = 20,
              kAppearanceBottom = 15, kAboutBottom = 22;
// 29 + 25 + 2*22 + 18 + 20 + 15 + 22 = 173, the column's total gap at scale 1. These constants
// must match the margins and spacings set in the constructor.
constexpr int kGaps =
    kBrandTop + kBrandBottom + 2 * kCaptionTop + kListBottom + kCardBottom + kAppearanceBottom + kAboutBottom;
constexpr double kSmallestGapScale = 0.5;
// Rounds half away from zero: 29 at scale 0.5 gives 15, and 25 gives 13.
int scaled(int gap, double scale) { return static_cast<int>(std::lround(gap * scale)); }
}  // namespace

void SidebarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitGaps();
}

void SidebarView::fitGaps() {
    // Everything but the gaps, measured at the gaps now applied.
    int gapsNow = 0;
    for (QSpacerItem* gap : captionGaps_) gapsNow += gap->sizeHint().height();
    gapsNow += rows_->contentsMargins().bottom();
    // The list's hint includes the current caption gaps and bottom margin, so these are subtracted
    // to leave its fixed part.
    const int listWithoutGaps = list_->sizeHint().height() - gapsNow;
    const int brandWithoutGaps =
        brand_->sizeHint().height() - brand_->contentsMargins().top() - brand_->contentsMargins().bottom();
    // The footer rows' hints include their bottom margins at the scale currently applied, which is
    // why the current gapScale_ is used to take them out.
    const int rowsWithoutGaps = appearanceRow_->sizeHint().height() - scaled(kAppearanceBottom, gapScale_) +
                                aboutRow_->sizeHint().height() - scaled(kAboutBottom, gapScale_);
    const int fixed = brandWithoutGaps + listWithoutGaps + card_->sizeHint().height() + rowsWithoutGaps;
    // Example: with 600 fixed, a height of 700 gives 100/173, about 0.58. A height of 686 gives
    // about 0.497, clamped to 0.5, and 773 or more gives 1.0.
    const double room = static_cast<double>(height() - fixed) / kGaps;
    applyGaps(std::clamp(room, kSmallestGapScale, 1.0));
}

void SidebarView::applyGaps(double scale) {
    // Nearly equal scales are skipped, so a resize that barely moves the scale does not redo every
    // margin and relay the column out.
    if (std::abs(scale - gapScale_) < 1e-3) return;
    gapScale_ = scale;
    brand_->setContentsMargins(24, scaled(kBrandTop, scale), 0, scaled(kBrandBottom, scale));
    for (QSpacerItem* gap : captionGaps_)
        gap->changeSize(0, scaled(kCaptionTop, scale), QSizePolicy::Minimum, QSizePolicy::Fixed);
    rows_->setContentsMargins(0, 0, 0, scaled(kListBottom, scale));
    // Changing a spacer's size does not tell its layout by itself, so the rows' layout is
    // invalidated by hand.
    rows_->invalidate();
    cardLine_->setContentsMargins(16, 0, 16, scaled(kCardBottom, scale));
    appearanceRow_->setOuterMargins(QMarginsF(24, 0, 24, scaled(kAppearanceBottom, scale)));
    aboutRow_->setOuterMargins(QMarginsF(24, 0, 24, scaled(kAboutBottom, scale)));
}

// ---------------------------------------------------------------------------------------------

namespace {
class CategoryBar : public QWidget {
public:
    CategoryBar(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Totals follow the order of allFileCategories, with missing categories as 0, so index i
        // of the widths matches category i for its tint.
        std::vector<std::int64_t> totals;
        for (FileCategory c : allFileCategories) {
            auto it = state_.categoryTotals().find(c);
            totals.push_back(it == state_.categoryTotals().end() ? 0 : it->second);
        }
        const auto widths = ScanCard::segmentWidths(totals, width());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double x = 0;
        bool first = true;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            // Empty categories draw nothing and take no gap; the 2-pixel gap goes only between
            // drawn segments.
            if (widths[i] <= 0) continue;
            if (!first) x += 2;
            first = false;
            p.fillPath(roundedRect(QRectF(x, 0, widths[i], height()), 2), tint(allFileCategories[i])());
            x += widths[i];
        }
    }

private:
    AppState& state_;
};
}  // namespace

ScanCard::ScanCard(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new SymbolView(QStringLiteral("internaldrive"), 19, Theme::accent, this));
    top->addStretch();
    status_ = new TextLabel(QString(), systemFont(8, QFont::DemiBold, FontDesign::standard, 1), Theme::muted, this);
    top->addWidget(status_);
    stack->addLayout(top);
    name_ = new TextLabel(QString(), systemFont(11, QFont::Medium), Theme::text, this);
    // The Ignored policy stops a long folder name from widening the card; refresh elides the text
    // to fit instead.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(name_);
    size_ = new TextLabel(QString(), systemFont(22, QFont::Medium, FontDesign::rounded, -0.8), Theme::text, this);
    stack->addWidget(size_);
    bar_ = new CategoryBar(state_, this);
    stack->addWidget(bar_);
    footer_ = new TextLabel(QString(), systemFont(10), Theme::secondary, this);
    stack->addWidget(footer_);

    refresh();
}

QString ScanCard::statusWord() const {
    if (state_.isScanning()) return QStringLiteral("SCANNING");
    // A scanned folder without a snapshot counts as a full scan; only a snapshot flagged partial
    // reads PARTIAL SCAN.
    if (state_.hasScannedFolder())
        return state_.snapshot() && state_.snapshot()->isPartial ? QStringLiteral("PARTIAL SCAN")
                                                                 : QStringLiteral("SCANNED");
    return QStringLiteral("YOUR MAC");
}

QString ScanCard::rootName() const {
    if (!state_.snapshot()) return {};
    const std::string_view name = state_.snapshot()->name(DiskSnapshot::rootIndex);
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QString ScanCard::sizeText() const {
    // A dash until there is both a scanned folder and a snapshot to read the root's logical size
    // from.
    if (!state_.hasScannedFolder() || !state_.snapshot()) return QStringLiteral("—");
    return formatByteCount(state_.snapshot()->logicalSize(DiskSnapshot::rootIndex));
}

QString ScanCard::footerText() const {
    if (!state_.hasScannedFolder() || !state_.snapshot()) {
        // Only a running scan is indexing anything; after a failed or cancelled first scan nothing is.
        return state_.isScanning() ? QStringLiteral("Your files are being indexed") : QStringLiteral("Not scanned");
    }
    return QString::fromStdString(text::formatInteger(state_.snapshot()->visitedFileCount)) +
           QStringLiteral(" files in this scan");
}

std::vector<double> ScanCard::segmentWidths(const std::vector<std::int64_t>& totals, double width) {
    double total = 0;
    for (std::int64_t t : totals) total += static_cast<double>(t);
    // Dividing by at least 1 keeps all-zero totals at zero shares instead of dividing by zero.
    const double divisor = std::max(total, 1.0);
    std::vector<double> widths;
    for (std::int64_t t : totals) {
        const double share = static_cast<double>(t) / divisor;
        // Shares spread over the width less 10, and every positive total gets at least 1 pixel.
        // Example: totals 300, 100 and 0 at width 110 give widths 75, 25 and 0.
        widths.push_back(share > 0 ? std::max(1.0, share * (width - 10)) : 0.0);
    }
    return widths;
}

void ScanCard::refresh() {
    status_->setText(statusWord());
    const QString name = rootName();
    // The name is elided to the card's width less its 16 margin on each side, but never below 20.
    // The tooltip keeps the full name.
    name_->setText(QFontMetricsF(name_->font()).elidedText(name, Qt::ElideRight, std::max(20, width() - 32)));
    name_->setToolTip(name);
    size_->setText(sizeText());
    footer_->setText(footerText());
    bar_->update();
}

void ScanCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Runs refresh on every resize, so the name's elision follows the card's width.
    refresh();
}

// The card's background is drawn with a 12 corner radius; its contents are the child widgets laid
// out above.
void ScanCard::paintEvent(QPaintEvent*) { paintCard(*this, 12); }

}  // namespace morvo
