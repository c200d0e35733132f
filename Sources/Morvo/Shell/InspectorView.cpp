/*
 * Shows the selected node's details in a scrolling column, or a prompt when nothing is selected.
 * InspectorView follows AppState and its cleanup state while shown. On each relevant change it
 * builds a Shown summary (snapshot, selection, map root, whether the node is queued, whether
 * cleanup is busy) and rebuilds only when `shows` rejects the new summary. InspectorDetails is
 * made once and refilled through showNode for each node; the prompt and the details swap only when
 * a selection appears or goes. Every gap in the details is registered in gaps_, so fitSpacing can
 * shrink them to fit the viewport before the column scrolls.
 */
#include "Morvo/Shell/InspectorView.h"

#include "Morvo/Kit/DisplayText.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Kit/WhileShown.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/AppState.h"
#include "Morvo/State/CleanupState.h"
#include "MorvoCore/Platform/Text.h"

#include <QDateTime>
#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvo {

namespace {

// The node's tile: the symbol over a faint rounded square of the category's tint.
class NodeTile : public QWidget {
public:
    NodeTile(QString symbol, AdaptiveColor tintColor, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), tint_(tintColor) {
        // The tile has a fixed 67×67 size, so the identity block's height does not depend on the
        // symbol.
        setFixedSize(67, 67);
    }
    // showNode calls this for every node shown, so an unchanged symbol and tint skip the repaint.
    void setSymbol(QString symbol, AdaptiveColor tintColor) {
        if (symbol == symbol_ && tintColor == tint_) return;
        symbol_ = std::move(symbol);
        tint_ = tintColor;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 1-px outline stroke, which is centred on the path, inside
        // the widget's rect.
        const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16);
        p.fillPath(shape, tint_(0.08));
        p.setPen(QPen(tint_(0.14), 1));
        drawOutline(p, shape);
        drawSymbol(p, QRectF(rect()), symbol_.toStdString(), 29, tint_());
    }

private:
    QString symbol_;
    AdaptiveColor tint_;
};

// A small filled circle in a colour.
class Dot : public QWidget {
public:
    Dot(double diameter, AdaptiveColor color, QWidget* parent) : QWidget(parent), d_(diameter), color_(color) {
        // The box is rounded up so a fractional diameter is not clipped: a 5.5 diameter gets a 6×6
        // widget.
        setFixedSize(static_cast<int>(std::ceil(diameter)), static_cast<int>(std::ceil(diameter)));
    }
    void setColor(AdaptiveColor color) {
        // Skips the repaint when the colour is unchanged, as the tile does.
        if (color == color_) return;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_());
        p.drawEllipse(QRectF(0, 0, d_, d_));
    }

private:
    double d_;
    AdaptiveColor color_;
};

class ShareBar : public QWidget {
public:
    // The bar is 4 px tall and stretches across the column's width; the fraction sets how much of
    // it is filled.
    ShareBar(double fraction, AdaptiveColor tintColor, QWidget* parent) : QWidget(parent), tint_(tintColor) {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setObjectName(QString());
        setShare(fraction, tintColor);
    }
    // The fraction is not clamped here; InspectorView::shareFraction keeps it within 0–1. The
    // value is also stored as the "fraction" dynamic property, so it can be read back from outside
    // the class.
    void setShare(double fraction, AdaptiveColor tintColor) {
        fraction_ = fraction;
        tint_ = tintColor;
        setProperty("fraction", fraction);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedRect(QRectF(rect()), 2), Theme::elevated());
        // The filled length is the width times the fraction: a 200-px bar at 0.25 fills 50 px.
        const double w = std::max(0.0, width() * fraction_);
        // The radius is capped at half the fill, so a 1-px fill gets a 0.5 radius instead of
        // corners wider than the shape.
        if (w > 0) p.fillPath(roundedRect(QRectF(0, 0, w, height()), std::min(2.0, w / 2)), tint_());
    }

private:
    double fraction_ = 0;
    AdaptiveColor tint_;
};

// A fact's label and value on one line. A fact the node does not have is hidden, its texts with
// it, so that nothing in the column still reads as shown.
struct DetailRow {
    QWidget* row = nullptr;
    TextLabel* label = nullptr;
    TextLabel* value = nullptr;

    DetailRow() = default;
    DetailRow(const QString& labelText, QWidget* parent) : row(new QWidget(parent)) {
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        label = new TextLabel(labelText, systemFont(10), Theme::muted, row);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        value = new TextLabel(QString(), systemFont(10), Theme::secondary, row);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        value->setWordWrap(true);
        layout->addWidget(label, 0, Qt::AlignTop);
        layout->addStretch();
        layout->addWidget(value, 0, Qt::AlignTop);
    }
    // A missing fact leaves the old value text in place but hidden; the row, its label and its
    // value always share one visibility.
    void show(const std::optional<QString>& text) {
        if (text) value->setText(*text);
        for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(value), row})
            widget->setVisible(text.has_value());
    }
};

// Drops what the layouts under `layout` and the widgets holding them measured last. A widget whose
// content changed drops its own measure, but the layouts around it drop theirs only once the event
// loop has run, and the column is measured at once. Unchanged texts keep their measures.
void forgetMeasures(QLayout* layout) {
    // Stops at the first index with no item. The loop recurses into nested layouts and into
    // widgets that carry their own layout, such as a DetailRow's row or the location box.
    for (int i = 0; QLayoutItem* item = layout->itemAt(i); ++i) {
        if (QLayout* inner = item->layout()) {
            forgetMeasures(inner);
        } else if (QWidget* widget = item->widget(); widget && widget->layout()) {
            forgetMeasures(widget->layout());
            // The widget's layout has dropped its measures, so the widget's own size hint must be
            // marked stale as well.
            widget->updateGeometry();
        }
    }
    // The layout is invalidated after its children, so the next measurement recomputes it from
    // their fresh hints.
    layout->invalidate();
}

QString abbreviatedDate(Date date) {
    // The date becomes milliseconds since the epoch and is read in local time. Its day is
    // formatted with the default locale's month names.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
    return QLocale().toString(day, QStringLiteral("MMM d, yyyy"));
}

}  // namespace

// The details of the selected node: made once, then filled in again for each node shown.
class InspectorDetails : public QWidget {
public:
    // `gaps` receives each inner layout with its base spacing, so the view can rescale them. The
    // button connections use `view` as their context, but the buttons are children of these
    // details, so the connections end when the details are deleted.
    InspectorDetails(InspectorView& view, AppState& state, std::vector<std::pair<QBoxLayout*, int>>& gaps,
                     QWidget* parent)
        : QWidget(parent), state_(state) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(23);
        // Every entry repeats the spacing just set, so a scale of 1.0 in setSpacingScale restores
        // exactly these values.
        gaps.push_back({stack, 23});

        // Identity.
        auto* identity = new QVBoxLayout();
        identity->setSpacing(15);
        gaps.push_back({identity, 15});
        tile_ = new NodeTile(QString(), Theme::accent, this);
        identity->addWidget(tile_);
        name_ =
            new SelectableText(QString(), systemFont(19, QFont::Medium, FontDesign::standard, -0.4), Theme::text, this);
        // A long name wraps to at most three lines.
        name_->setMaximumLines(3);
        identity->addWidget(name_);
        auto* captionRow = new QHBoxLayout();
        captionRow->setSpacing(6);
        dot_ = new Dot(5, Theme::accent, this);
        captionRow->addWidget(dot_);
        caption_ = new TextLabel(QString(), systemFont(10), Theme::secondary, this);
        captionRow->addWidget(caption_);
        captionRow->addStretch();
        identity->addLayout(captionRow);
        stack->addLayout(identity);

        stack->addWidget(new Hairline(Qt::Horizontal, this));

        // Size.
        auto* size = new QVBoxLayout();
        size->setSpacing(10);
        gaps.push_back({size, 10});
        size->addWidget(new SectionEyebrow(QStringLiteral("Logical size"), this));
        logicalSize_ =
            new TextLabel(QString(), systemFont(31, QFont::Light, FontDesign::standard, -1), Theme::text, this);
        size->addWidget(logicalSize_);
        share_ = new ShareBar(0, Theme::accent, this);
        size->addWidget(share_);
        percent_ = new TextLabel(QString(), systemFont(10), Theme::muted, this);
        size->addWidget(percent_);
        stack->addLayout(size);

        // Facts.
        auto* facts = new QVBoxLayout();
        facts->setSpacing(14);
        gaps.push_back({facts, 14});
        // Each row's widgets are parented to the details; the DetailRow values hold only pointers,
        // so copying them into the members is enough.
        allocated_ = DetailRow(QStringLiteral("Allocated"), this);
        filesInside_ = DetailRow(QStringLiteral("Files inside"), this);
        directItems_ = DetailRow(QStringLiteral("Direct items"), this);
        modified_ = DetailRow(QStringLiteral("Modified"), this);
        type_ = DetailRow(QStringLiteral("Type"), this);
        for (const DetailRow* row : {&allocated_, &filesInside_, &directItems_, &modified_, &type_})
            facts->addWidget(row->row);
        stack->addLayout(facts);

        // Location.
        auto* location = new QVBoxLayout();
        location->setSpacing(10);
        gaps.push_back({location, 10});
        location->addWidget(new SectionEyebrow(QStringLiteral("Location"), this));
        auto* box = new ThemedBackground(Theme::panel, 1.0, this);
        box->setCornerRadius(8);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(11, 11, 11, 11);
        path_ = new PathText(Url(), box);
        boxLayout->addWidget(path_);
        location->addWidget(box);
        stack->addLayout(location);

        // Actions. Each acts on the node shown when it is pressed.
        auto* actions = new QVBoxLayout();
        actions->setSpacing(9);
        gaps.push_back({actions, 9});
        add_ = new KitButton(std::make_shared<QuietButtonStyle>(), this);
        add_->setObjectName(QStringLiteral("add-to-cleanup"));
        // node_ is read when the button is clicked, so a later showNode retargets the button
        // without reconnecting it.
        QObject::connect(add_, &QAbstractButton::clicked, &view, [this] { state_.queueForCleanup(node_); });
        actions->addWidget(add_);

        explore_ = new KitButton(std::make_shared<AccentButtonStyle>(), this);
        explore_->addText(QStringLiteral("Explore folder")).addSpacer().addSymbol(QStringLiteral("arrow.right"));
        QObject::connect(explore_, &QAbstractButton::clicked, &view, [this] { state_.navigate(node_.id); });
        actions->addWidget(explore_);
        map_ = new KitButton(std::make_shared<AccentButtonStyle>(), this);
        map_->addText(QStringLiteral("Show folder on map")).addSpacer().addSymbol(QStringLiteral("square.grid.2x2"));
        QObject::connect(map_, &QAbstractButton::clicked, &view, [this] {
            // The map button only navigates when the node has a parent; showNode shows it only in
            // that case.
            if (node_.parentID) state_.navigate(*node_.parentID);
        });
        actions->addWidget(map_);

        auto* reveal = new ActionButton(
            QStringLiteral("Reveal in Finder"), QStringLiteral("arrow.up.forward.app"),
            [this] {
                // Revealing waits until a folder has been scanned.
                if (state_.hasScannedFolder()) state_.desktop().reveal({node_.url});
            },
            this);
        reveal->setButtonStyle(std::make_shared<QuietButtonStyle>());
        actions->addWidget(reveal, 0, Qt::AlignHCenter);
        auto* copy = new ActionButton(
            QStringLiteral("Copy path"), QStringLiteral("doc.on.doc"), [this] { state_.copyPath(node_); }, this);
        copy->setButtonStyle(std::make_shared<QuietButtonStyle>());
        actions->addWidget(copy, 0, Qt::AlignHCenter);
        stack->addLayout(actions);

        // Note.
        auto* note = new QHBoxLayout();
        note->setSpacing(6);
        note->addWidget(new SymbolView(QStringLiteral("info.circle"), 10, Theme::muted, this), 0, Qt::AlignTop);
        auto* noteText = new TextLabel(
            QStringLiteral("Allocated size is an estimate. Shared blocks and snapshots can affect actual disk usage."),
            systemFont(10), Theme::muted, this);
        noteText->setWordWrap(true);
        noteText->setLineSpacing(3);
        note->addWidget(noteText, 1);
        stack->addLayout(note);
    }

    // Shows `node` (without its children's ids); `directItems` counts them.
    void showNode(const DiskNode& node, std::size_t directItems) {
        // The copy kept here is what the action buttons act on.
        node_ = node;
        // The scan's root is fetched on each call; its logical size is the denominator of the
        // share and the percentage.
        const DiskNode root = state_.snapshot()->nodeWithoutChildren(DiskSnapshot::rootIndex);
        const AdaptiveColor nodeTint = tint(node.category);
        tile_->setSymbol(QString::fromLatin1(InspectorView::symbolName(node)), nodeTint);
        name_->setText(displayText(node.name));
        dot_->setColor(nodeTint);
        const QString category = displayText(displayName(node.category));
        // A folder's caption reads "Folder · " followed by its category's name; a file shows the
        // category alone.
        caption_->setText(node.isDirectory ? QStringLiteral("Folder · ") + category : category);

        logicalSize_->setText(formatByteCount(node.logicalSize));
        share_->setShare(InspectorView::shareFraction(node, root), nodeTint);
        // Example: a 250-byte node in a 1000-byte scan fills a quarter of the bar and reads "25.0%
        // of this scan".
        percent_->setText(InspectorView::percentText(node, root) + QStringLiteral("% of this scan"));

        using Fact = std::optional<QString>;
        allocated_.show(formatByteCount(node.allocatedSize));
        // File and direct-item counts exist only for folders; for files their rows are hidden.
        filesInside_.show(node.isDirectory ? Fact(QString::fromStdString(text::formatInteger(node.fileCount)))
                                           : std::nullopt);
        directItems_.show(
            node.isDirectory ? Fact(QString::fromStdString(text::formatInteger(static_cast<std::int64_t>(directItems))))
                             : std::nullopt);
        modified_.show(node.modificationDate ? Fact(abbreviatedDate(*node.modificationDate)) : std::nullopt);
        type_.show(node.isSymbolicLink ? Fact(QStringLiteral("Symbolic link")) : std::nullopt);

        path_->setUrl(node.url);

        CleanupState& cleanup = state_.cleanup();
        const bool queued = cleanup.contains(node.url);
        // The button's parts are rebuilt each time, switching between the queued and the addable
        // wording.
        add_->clearParts()
            .addSymbol(queued ? QStringLiteral("checkmark") : QStringLiteral("tray.and.arrow.down"))
            .addText(queued ? QStringLiteral("In cleanup queue") : QStringLiteral("Add to cleanup"))
            .addSpacer();
        // Adding is disabled once the node is queued, and also while cleanup is preparing or
        // trashing.
        add_->setEnabled(!queued && !cleanup.isPreparing() && !cleanup.isTrashing());
        explore_->setVisible(node.isDirectory);
        // Exploring the folder that is already the map's root is disabled rather than hidden.
        explore_->setEnabled(node.id != state_.mapRootID());
        // Folders get the explore button and files get the map button. A file with no parent gets
        // neither.
        map_->setVisible(!node.isDirectory && node.parentID.has_value());
        // The column is measured at once by fitSpacing, so changed texts must drop the surrounding
        // layouts' old measures now.
        forgetMeasures(layout());
    }

private:
    AppState& state_;
    DiskNode node_;
    NodeTile* tile_;
    SelectableText* name_;
    Dot* dot_;
    TextLabel* caption_;
    TextLabel* logicalSize_;
    ShareBar* share_;
    TextLabel* percent_;
    DetailRow allocated_;
    DetailRow filesInside_;
    DetailRow directItems_;
    DetailRow modified_;
    DetailRow type_;
    PathText* path_;
    KitButton* add_;
    KitButton* explore_;
    KitButton* map_;
};

const char* InspectorView::symbolName(const DiskNode& node) {
    // Every folder shares the folder symbol; a file takes its category's symbol.
    return node.isDirectory ? "folder.fill" : categorySymbol(node.category);
}

double InspectorView::shareFraction(const DiskNode& node, const DiskNode& root) {
    // The divisor is at least 1, so an empty scan with a 0-byte root gives no division by zero. A
    // node larger than the root clamps to a full bar.
    const double divisor = std::max<double>(static_cast<double>(root.logicalSize), 1.0);
    return std::clamp(static_cast<double>(node.logicalSize) / divisor, 0.0, 1.0);
}

QString InspectorView::percentText(const DiskNode& node, const DiskNode& root) {
    // Uses the same divisor but no clamp, with one decimal in the locale's notation. Example: 1 of
    // 3 bytes gives 33.3, which some locales write with a decimal comma.
    const double divisor = std::max<double>(static_cast<double>(root.logicalSize), 1.0);
    return QLocale().toString(static_cast<double>(node.logicalSize) / divisor * 100.0, 'f', 1);
}

InspectorView::InspectorView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    // The header comes first and a stretch follows; the body is later inserted between them, at
    // index 1.
    QWidget* content = transparentScrollContent(scroll_);
    // Viewport resizes are watched so the gaps are refitted to the new height.
    scroll_->viewport()->installEventFilter(this);
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(22, 29, 22, 24);
    stack_->setSpacing(23);

    auto* header = new QHBoxLayout();
    header->addWidget(new SectionEyebrow(QStringLiteral("A closer look"), content));
    header->addStretch();
    header->addWidget(new SymbolView(QStringLiteral("sidebar.right"), 12, Theme::muted, content));
    stack_->addLayout(header);
    stack_->addStretch();
    outer->addWidget(scroll_);

    // Hidden with its section, it catches up when shown.
    auto* whileShown = new WhileShown(this);
    // Only the domains that refresh checks lead to a rebuild; other changes are dropped there.
    whileShown->onFollowedChanges<StateChanges>([this](StateChanges what) { refresh(what); });
    whileShown->follow(state_);
    whileShown->follow(state_.cleanup());
    // The first build happens here, so the column is filled before any change arrives.
    rebuild();
}

InspectorView::Shown InspectorView::shownNow() const {
    const CleanupState& cleanup = state_.cleanup();
    // Starts with queued set to false; it is computed below only when a node is selected.
    Shown shown{state_.snapshot(), state_.selectedIndex(), state_.mapRootID(), false,
                cleanup.isPreparing() || cleanup.isTrashing()};
    // Asked on every change of the selection: the queue is matched against the node's path without
    // spelling it out, which deep in a chain of folders is long.
    if (shown.selected) {
        const DiskSnapshot& snapshot = *state_.snapshot();
        const auto& queue = cleanup.queue();
        // The node counts as queued if any candidate's path matches it.
        shown.queued = std::any_of(queue.begin(), queue.end(), [&](const CleanupCandidate& candidate) {
            return snapshot.pathEquals(*shown.selected, candidate.url.path);
        });
    }
    return shown;
}

void InspectorView::refresh(StateChanges what) {
    using enum StateChange;
    // Changes outside scan, navigation, queue and review cannot alter what the column shows.
    if (!(what & (scan | navigation | queue | review))) return;
    // Rebuilds when nothing has been shown yet, or when the recorded summary no longer covers the
    // present one.
    if (!shown_ || !shown_->shows(shownNow())) rebuild();
}

void InspectorView::rebuild() {
    // The summary is recorded before building, so the next refresh compares against what this
    // build shows.
    shown_ = shownNow();
    const DiskSnapshot& snapshot = *state_.snapshot();
    const auto index = state_.selectedIndex();
    // The details stay and take the next node in place; only the prompt and the details take turns.
    if (!index || !details_) {
        if (body_) {
            // Dropped later: a button inside may be the sender of the change being handled.
            body_->hide();
            stack_->removeWidget(body_);
            // Detaching takes it out of the column at once, even though deletion waits.
            body_->setParent(nullptr);
            body_->deleteLater();
        }
        QWidget* parent = stack_->parentWidget();
        // The old gaps belong to the body being dropped. The prompt registers none, so fitSpacing
        // leaves it at full spacing.
        gaps_.clear();
        details_ = index ? new InspectorDetails(*this, state_, gaps_, parent) : nullptr;
        body_ = details_ ? details_ : makeEmptyPrompt(parent);
        if (details_) details_->showNode(snapshot.nodeWithoutChildren(*index), snapshot.children(*index).size());
        // Index 1 places the body between the header and the trailing stretch.
        stack_->insertWidget(1, body_);
        body_->show();
    } else {
        details_->showNode(snapshot.nodeWithoutChildren(*index), snapshot.children(*index).size());
    }
    // Every rebuild refits the gaps, since the new node's texts may change the column's height.
    fitSpacing();
}

bool InspectorView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == scroll_->viewport()) fitSpacing();
    return QWidget::eventFilter(watched, event);
}

// Values are rounded to the nearest pixel: at 0.5 the stack's 23 becomes 12, and its margins 29
// and 24 become 15 and 12. The side margins of 22 never scale.
void InspectorView::setSpacingScale(double scale) {
    auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    stack_->setSpacing(scaled(23));
    stack_->setContentsMargins(22, scaled(29), 22, scaled(24));
    for (const auto& [layout, spacing] : gaps_) {
        layout->setSpacing(scaled(spacing));
        // Each layout is invalidated as it is rescaled, so the following measurement uses the new
        // gaps.
        layout->invalidate();
    }
    stack_->invalidate();
    // The body's size hint is marked stale so the stack measures it again.
    if (body_) body_->updateGeometry();
}

// The details of a node with a long name and path are taller than the column of the default
// window, which would put the actions below the fold. Rather than scroll there, the vertical gaps
// give way, down to half their size; only a column shorter than that scrolls.
void InspectorView::fitSpacing() {
    const int width = scroll_->viewport()->width();
    const int available = scroll_->viewport()->height();
    auto height = [&] {
        // totalHeightForWidth returns a negative value when nothing in the stack depends on width;
        // the size hint's height is used instead.
        const int h = stack_->totalHeightForWidth(width);
        return h >= 0 ? h : stack_->totalSizeHint().height();
    };
    // Full spacing is restored before measuring, so an earlier shrink does not hide room that has
    // since appeared.
    setSpacingScale(1.0);
    const int full = height();
    // The prompt registers no gaps, and a column that already fits keeps full spacing.
    if (gaps_.empty() || full <= available) return;
    // Measuring with every gap at zero gives the height the gaps cannot remove.
    setSpacingScale(0.0);
    const int bare = height();
    constexpr double smallest = 0.5;
    // The scale is the share of the gaps that fits. With full 900, bare 500 and available 800, it
    // is 300/400 = 0.75. With available 600 it would be 0.25, which clamps to 0.5, and the column
    // scrolls. If the gaps add no height, full spacing stays.
    const double scale = full > bare ? std::clamp(double(available - bare) / (full - bare), smallest, 1.0) : 1.0;
    // Rounding down to hundredths errs toward slightly smaller gaps, never toward overflowing the
    // viewport.
    setSpacingScale(std::floor(scale * 100) / 100);
}

QWidget* InspectorView::makeEmptyPrompt(QWidget* parent) {
    auto* prompt = new QWidget(parent);
    auto* layout = new QVBoxLayout(prompt);
    // The 60-px top and bottom margins set the prompt apart from the header.
    layout->setContentsMargins(0, 60, 0, 60);
    layout->setSpacing(14);
    layout->setAlignment(Qt::AlignHCenter);
    auto* symbol = new SymbolView(QStringLiteral("cursorarrow.click"), 32, Theme::accent, prompt);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title =
        new TextLabel(QStringLiteral("Follow your curiosity."), systemFont(15, QFont::Medium), Theme::text, prompt);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto* hint = new TextLabel(QStringLiteral("Select a block or file to see its details here."), systemFont(11),
                               Theme::secondary, prompt);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    return prompt;
}

void InspectorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole view is filled with the sidebar colour; the scroll content is transparent, so this
    // shows through.
    p.fillRect(rect(), Theme::sidebar(0.35));
}

}  // namespace morvo
