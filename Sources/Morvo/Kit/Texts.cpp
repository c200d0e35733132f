#include "Morvo/Kit/Texts.h"

#include "Morvo/Kit/Cards.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Platform/Fonts.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvo {

std::string relativePath(const DiskNode& node, const DiskNode& root) {
    const std::string& rootPath = root.url.path;
    const std::string prefix = rootPath == "/" ? std::string("/") : rootPath + "/";
    const std::string& path = node.url.path;
    if (path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return path;
}

// ---------------------------------------------------------------------------------------------

SelectableText::SelectableText(QString text, QFont font, AdaptiveColor color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color) {
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

void SelectableText::setText(QString text) {
    if (text == text_) return;
    text_ = std::move(text);
    anchor_ = cursor_ = -1;
    forgetLayouts();
    naturalWidth_ = -1;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void SelectableText::setForeground(AdaptiveColor color) {
    color_ = color;
    update();
}

void SelectableText::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    forgetLayouts();
    updateGeometry();
    update();
}

void SelectableText::setMaximumLines(int lines) {
    maxLines_ = lines;
    forgetLayouts();
    updateGeometry();
    update();
}

void SelectableText::setPathBreaks(bool pathBreaks) {
    pathBreaks_ = pathBreaks;
    forgetLayouts();
    updateGeometry();
    update();
}

namespace {

// Where a path's line that starts at `from` may end within `width`: after the last "/" or run of
// spaces that still fits (the spaces hang past the edge), or at the end of the text. Gives that
// position and the width of what it draws, or -1 when even the first name does not fit.
// A longer piece of a line draws wider, so the break is searched for: from where `charWidth` (the
// width of a character of the lines so far) places it, stepping out, doubling the step, then
// halving it. Where the guess is right, as on a path of one script, two pieces of each line are
// measured; however wrong it is, the break found is the same. `charWidth` learns from the line.
std::pair<int, double> pathLineEnd(const QString& text, int from, double width, const QFontMetricsF& metrics,
                                   double& charWidth) {
    const int n = static_cast<int>(text.size());
    // The places a line from `from` may end at, in order, up to the first forced break.
    struct Candidate {
        int end;
        int drawnEnd;
    };
    std::vector<Candidate> candidates;
    auto extend = [&](std::size_t count) {
        int end = candidates.empty() ? from : candidates.back().end;
        if (end >= n || (!candidates.empty() && text[end - 1] == QChar::LineSeparator)) return;
        while (candidates.size() < count && end < n) {
            ++end;
            const QChar last = text[end - 1];
            const bool forced = last == QChar::LineSeparator;
            if (!forced && end < n && last != QLatin1Char('/') &&
                !(last == QLatin1Char(' ') && text[end] != QLatin1Char(' ')))
                continue;
            int drawnEnd = forced ? end - 1 : end;
            while (drawnEnd > from && text[drawnEnd - 1] == QLatin1Char(' ')) --drawnEnd;
            candidates.push_back({end, drawnEnd});
            if (forced) return;
        }
    };
    // The last candidate within as many characters as the guess says fit.
    const double guessedChars = charWidth > 0 ? width / charWidth : 0;
    std::size_t guess = 0;
    for (;;) {
        const std::size_t before = candidates.size();
        extend(before + 1);
        if (candidates.size() == before) break;
        if (candidates.back().drawnEnd - from > guessedChars) break;
        guess = candidates.size() - 1;
    }
    if (candidates.empty()) return {-1, 0};
    // fits: the last candidate known to fit and its width; tooWide: the first known not to.
    std::ptrdiff_t fits = -1;
    double fitsWidth = 0;
    std::size_t tooWide = SIZE_MAX;
    auto probe = [&](std::size_t k) {
        const double drawn = metrics.horizontalAdvance(text.mid(from, candidates[k].drawnEnd - from));
        if (drawn > width) {
            tooWide = std::min(tooWide, k);
        } else if (static_cast<std::ptrdiff_t>(k) > fits) {
            fits = static_cast<std::ptrdiff_t>(k);
            fitsWidth = drawn;
        }
    };
    probe(guess);
    if (fits >= 0) {
        for (std::size_t step = 1; tooWide == SIZE_MAX; step *= 2) {
            const std::size_t k = static_cast<std::size_t>(fits) + step;
            extend(k + 1);
            const std::size_t last = std::min(k, candidates.size() - 1);
            if (static_cast<std::ptrdiff_t>(last) <= fits) break;  // every candidate fits
            probe(last);
        }
    } else {
        // probe() moves fits and tooWide.
        std::size_t step = 1;
        while (fits < 0 && tooWide > 0) {
            probe(tooWide > step ? tooWide - step : 0);
            step *= 2;
        }
    }
    while (tooWide != SIZE_MAX && static_cast<std::ptrdiff_t>(tooWide) > fits + 1)
        probe(static_cast<std::size_t>(fits + 1) + (tooWide - static_cast<std::size_t>(fits + 1)) / 2);
    if (fits < 0) return {-1, 0};
    const Candidate& chosen = candidates[static_cast<std::size_t>(fits)];
    if (chosen.drawnEnd > from && fitsWidth > 0) charWidth = fitsWidth / (chosen.drawnEnd - from);
    return {chosen.end, fitsWidth};
}

// Lays out `line` of a path: up to the break that pathLineEnd chose. The layout itself breaks
// anywhere; a line width just past what the chosen part draws makes it end there.
void layoutPathLine(QTextLine& line, const QString& text, double width, const QFontMetricsF& metrics,
                    double& charWidth) {
    const auto [end, drawn] = pathLineEnd(text, line.textStart(), width, metrics, charWidth);
    if (end < 0) {
        line.setLineWidth(width);  // a name wider than the line: it breaks where the line is full
        return;
    }
    for (double slack = 0.5;; slack += 0.5) {
        line.setLineWidth(std::min(width, drawn + slack));
        if (line.textStart() + line.textLength() >= end || drawn + slack >= width) return;
    }
}

}  // namespace

void SelectableText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    forgetLayouts();
    update();
}

double SelectableText::layoutText(QTextLayout& layout, double width, bool limited) const {
    QString shown = text_;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);  // same length: cursor positions still match
    layout.setText(shown);
    layout.setFont(font_);
    QTextOption option(alignment_);
    option.setWrapMode(pathBreaks_ ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font_);
    double charWidth = metrics.averageCharWidth();
    layout.beginLayout();
    double y = 0;
    int lines = 0;
    for (;;) {
        if (limited && maxLines_ > 0 && lines == maxLines_) break;
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (pathBreaks_) layoutPathLine(line, shown, std::max(1.0, width), metrics, charWidth);
        else line.setLineWidth(std::max(1.0, width));
        if (lines > 0) y += lineSpacing_;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return y;
}

int SelectableText::lineCount(int width) const {
    QTextLayout layout;
    layoutText(layout, width, false);
    return layout.lineCount();
}

QStringList SelectableText::lines(int width) const {
    QTextLayout layout;
    layoutText(layout, width, false);
    QStringList texts;
    for (int i = 0; i < layout.lineCount(); ++i)
        texts << text_.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
    return texts;
}

void SelectableText::forgetLayouts() {
    heights_.clear();
    laidOut_.clear();
}

const QTextLayout& SelectableText::laidOut(int width) const {
    auto found = std::find_if(laidOut_.begin(), laidOut_.end(), [&](const LaidOut& l) { return l.width == width; });
    if (found == laidOut_.end()) {
        // The size hint's width, the row's width with and without a scroll bar.
        if (laidOut_.size() == 3) laidOut_.erase(laidOut_.begin());
        LaidOut entry{width, 0, std::make_unique<QTextLayout>()};
        entry.height = layoutText(*entry.layout, width, true);
        laidOut_.push_back(std::move(entry));
    } else if (found + 1 != laidOut_.end()) {
        std::rotate(found, found + 1, laidOut_.end());
    }
    return *laidOut_.back().layout;
}

int SelectableText::heightForWidth(int width) const {
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    laidOut(width);
    const int height = static_cast<int>(std::ceil(laidOut_.back().height));
    if (heights_.size() == 16) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

QSize SelectableText::sizeHint() const {
    if (naturalWidth_ < 0)
        naturalWidth_ = static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))) + 1;
    const int w = std::min(std::max(naturalWidth_, 20), 400);
    return {w, heightForWidth(width() > 0 ? width() : w)};
}

QSize SelectableText::minimumSizeHint() const {
    return {20, static_cast<int>(std::ceil(QFontMetricsF(font_).height()))};
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometry();
}

int SelectableText::cursorAt(const QPointF& point) const {
    const QTextLayout& layout = laidOut(width());
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() + line.height() + lineSpacing_ / 2 || i == layout.lineCount() - 1)
            return line.xToCursor(point.x());
    }
    return 0;
}

QString SelectableText::selectedText() const {
    if (anchor_ < 0 || cursor_ < 0 || anchor_ == cursor_) return {};
    return text_.mid(std::min(anchor_, cursor_), std::abs(cursor_ - anchor_));
}

void SelectableText::selectAll() {
    anchor_ = 0;
    cursor_ = static_cast<int>(text_.size());
    update();
}

void SelectableText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QTextLayout& layout = laidOut(width());
    QList<QTextLayout::FormatRange> selections;
    if (anchor_ >= 0 && cursor_ >= 0 && anchor_ != cursor_) {
        QTextLayout::FormatRange range;
        range.start = std::min(anchor_, cursor_);
        range.length = std::abs(cursor_ - anchor_);
        range.format.setBackground(Theme::accent(0.3));
        range.format.setForeground(Theme::text());
        selections << range;
    }
    p.setPen(color_());
    const int count = layout.lineCount();
    const bool cut = count > 0 && [&] {
        const QTextLine last = layout.lineAt(count - 1);
        return last.textStart() + last.textLength() < text_.size();
    }();
    if (!cut) {
        layout.draw(&p, QPointF(0, 0), selections);
        return;
    }
    // The last shown line ends in an ellipsis when the text goes on.
    for (int i = 0; i < count - 1; ++i) layout.lineAt(i).draw(&p, QPointF(0, 0));
    const QTextLine last = layout.lineAt(count - 1);
    p.setFont(font_);
    const QString rest = text_.mid(last.textStart());
    p.drawText(QPointF(0, last.y() + last.ascent()), QFontMetricsF(font_).elidedText(rest, Qt::ElideRight, width()));
}

void SelectableText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    anchor_ = cursor_ = cursorAt(event->position());
    update();
}

void SelectableText::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0) return QWidget::mouseMoveEvent(event);
    cursor_ = cursorAt(event->position());
    update();
}

void SelectableText::mouseDoubleClickEvent(QMouseEvent*) { selectAll(); }

void SelectableText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (const QString s = selectedText(); !s.isEmpty()) QGuiApplication::clipboard()->setText(s);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelectableText::contextMenuEvent(QContextMenuEvent* event) { event->ignore(); }

PathText::PathText(const Url& url, QWidget* parent)
    : SelectableText(QString(), monospacedFont(10), Theme::secondary, parent) {
    setLineSpacing(3);
    setPathBreaks(true);
    setUrl(url);
}

namespace {

// Display only: the path's bytes are shown as UTF-8; no path is ever rebuilt from this text.
QString pathText(const std::string& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

}  // namespace

QString PathText::shownPath(const std::string& path) { return shownOf(pathText(path)); }

QString PathText::shownOf(const QString& text) {
    if (text.size() <= kShownAtMost) return text;
    // Wrapping lays out and measures every character: a path deeper than any the system's own
    // calls reach is shown with the middle of it left out, its start and its name kept whole.
    auto cut = [&](qsizetype at) { return text[at].isLowSurrogate() ? at - 1 : at; };
    const qsizetype head = cut(kShownHead), tail = cut(text.size() - (kShownAtMost - kShownHead));
    return text.left(head) + QStringLiteral(" \u2026 ") + text.mid(tail);
}

void PathText::setUrl(const Url& url) {
    const QString whole = pathText(url.path);
    setText(shownOf(whole));
    setAccessibleName(QStringLiteral("Path: ") + whole);
}

// ---------------------------------------------------------------------------------------------

TextLabel::TextLabel(const QString& text, const QFont& font, AdaptiveColor color, QWidget* parent)
    : QLabel(parent), color_(color) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    Theme::track(this, [this] { applyColor(); });
}

TextLabel::~TextLabel() = default;

void TextLabel::setForeground(AdaptiveColor color, double opacity) {
    color_ = color;
    opacity_ = opacity;
    applyColor();
}

void TextLabel::applyColor() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color_(opacity_));
    pal.setColor(QPalette::Text, color_(opacity_));
    pal.setColor(QPalette::Highlight, Theme::accent(0.3));
    pal.setColor(QPalette::HighlightedText, Theme::text());
    setPalette(pal);
    update();
}

void TextLabel::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    updateGeometry();
    update();
}

void TextLabel::setMaximumLines(int lines) {
    maxLines_ = lines;
    updateGeometry();
    update();
}

void TextLabel::setMinimumScaleFactor(double factor) {
    minimumScale_ = std::clamp(factor, 0.1, 1.0);
    updateGeometry();
    update();
}

double TextLabel::shownScale() const {
    if (minimumScale_ >= 1.0 || wordWrap()) return 1.0;
    const double natural = QFontMetricsF(font()).horizontalAdvance(text());
    const double room = contentsRect().width();
    if (natural <= room || natural <= 0) return 1.0;
    return std::max(minimumScale_, room / natural);
}

TextLabel::Measured TextLabel::measuredNow() const {
    return {text(),     font(),       contentsMargins(), margin(),     indent(), alignment(), textInteractionFlags(),
            wordWrap(), lineSpacing_, maxLines_,         minimumSize()};
}

// What a label's measures depend on besides its own settings: its frame, its buddy (a mnemonic
// is shown then), its direction, style and resolution. Labels alike in all of it measure alike.
struct TextLabel::Shared {
    Hinted hinted;
    int frameStyle = 0, lineWidth = 0, midLineWidth = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool buddy = false;
    const QStyle* style = nullptr;
    int dpi = 0;
    int width = -1;  // for a height: the width it is for; -1 for the size hints
    bool operator==(const Shared&) const = default;
};

namespace {

struct SharedHash {
    template <class Key>
    std::size_t operator()(const Key& k) const noexcept {
        const auto& m = k.hinted.measured;
        std::size_t seed =
            qHashMulti(0, m.text, m.font, m.margins.left(), m.margins.top(), m.margins.right(), m.margins.bottom(),
                       m.margin, m.indent, m.alignment.toInt(), m.interaction.toInt(), m.wordWrap, m.lineSpacing,
                       m.maxLines, m.minimumSize.width(), m.minimumSize.height());
        return qHashMulti(seed, k.hinted.maximumWidth, static_cast<int>(k.hinted.policy.horizontalPolicy()),
                          static_cast<int>(k.hinted.policy.verticalPolicy()), k.hinted.policy.hasHeightForWidth(),
                          static_cast<int>(k.hinted.format), k.frameStyle, k.lineWidth, k.midLineWidth,
                          static_cast<int>(k.direction), k.buddy, k.style, k.dpi, k.width);
    }
};

// The measures labels share, on the GUI thread. Bounded: past its size it starts again.
template <class Key, class Value>
class SharedMeasures {
public:
    const Value* find(const Key& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    void insert(Key key, Value value) {
        if (values_.size() >= kMost) values_.clear();
        values_.insert_or_assign(std::move(key), std::move(value));
    }

private:
    static constexpr std::size_t kMost = 4096;
    std::unordered_map<Key, Value, SharedHash> values_;
};

}  // namespace

std::optional<TextLabel::Shared> TextLabel::sharedKey(const Hinted& hinted) const {
    if (!pixmap().isNull() || movie() || !picture().isNull()) return std::nullopt;
    return Shared{hinted,  frameStyle(),  lineWidth(), midLineWidth(), layoutDirection(), buddy() != nullptr,
                  style(), logicalDpiY(), -1};
}

void TextLabel::measureLabelHints() const {
    const auto now = [this] { return Hinted{measuredNow(), maximumWidth(), sizePolicy(), textFormat()}; };
    if (hinted_ && *hinted_ == now()) return;
    // QLabel polishes the label before it measures, which may change its font: the values are
    // kept with what they were measured from after that.
    ensurePolished();
    struct Hints {
        QSize minimum, preferred;
    };
    static SharedMeasures<Shared, Hints> shared;
    Hinted before = now();
    const std::optional<Shared> key = sharedKey(before);
    if (const Hints* known = key ? shared.find(*key) : nullptr) {
        labelMinimumHint_ = known->minimum;
        labelHint_ = known->preferred;
        hinted_ = std::move(before);
        return;
    }
    if (measuresLaidOut()) {
        // QLabel's hints: the size it would choose; as narrow as the longest word, as low as one line.
        labelHint_ = laidOutSizeForWidth(-1);
        labelMinimumHint_ = QSize(laidOutSizeForWidth(0).width(), laidOutSizeForWidth(QWIDGETSIZE_MAX).height());
        if (labelHint_.height() < labelMinimumHint_.height()) labelMinimumHint_.setHeight(labelHint_.height());
    } else {
        labelMinimumHint_ = QLabel::minimumSizeHint();
        labelHint_ = QLabel::sizeHint();
    }
    hinted_ = now();
    if (key && *hinted_ == before) shared.insert(*key, {labelMinimumHint_, labelHint_});
}

QSize TextLabel::minimumSizeHint() const {
    measureLabelHints();
    QSize hint = labelMinimumHint_;
    if (minimumScale_ < 1.0 && !wordWrap()) {
        const QMargins m = contentsMargins();
        const double natural = QFontMetricsF(font()).horizontalAdvance(text());
        hint.setWidth(static_cast<int>(std::ceil(natural * minimumScale_)) + m.left() + m.right());
    }
    return hint;
}

bool TextLabel::event(QEvent* e) { return QLabel::event(e); }

namespace {
// Lays `layout` out wrapped at `width`, its lines `spacing` apart and at most `maxLines` of them
// (0: no limit); returns the height of the lines, without spacing after the last.
double layOutWrapped(QTextLayout& layout, Qt::Alignment alignment, double width, double spacing, int maxLines) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (int lines = 0; maxLines <= 0 || lines < maxLines; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines > 0) y += spacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QString withLineSeparators(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);  // hard breaks stay breaks
    return text;
}
}  // namespace

struct TextLabel::Spaced {
    struct Lines {
        Qt::Alignment alignment;
        double width, lineSpacing;
        int maxLines;
        bool operator==(const Lines&) const = default;
    };
    Spaced(const QString& text, const QFont& font)
        : text(text), font(font), shown(withLineSeparators(text)), layout(shown, font) {
        layout.setCacheEnabled(true);  // its shaping outlives each layout of its lines
    }
    // Lays the lines out for `lines` unless they are; returns their height.
    double layOut(const Lines& lines) {
        if (laidOutFor != lines) {
            height = layOutWrapped(layout, lines.alignment, lines.width, lines.lineSpacing, lines.maxLines);
            laidOutFor = lines;
        }
        return height;
    }

    QString text;
    QFont font;
    QString shown;
    QTextLayout layout;
    std::optional<Lines> laidOutFor;
    double height = 0;
    // What the last paint's lines leave out: the last line then shows the rest, cut with an ellipsis.
    std::optional<Lines> cutFor;
    bool cutsLast = false;
    QString lastShown;
};

TextLabel::Spaced& TextLabel::spacedLayout() const {
    if (!spaced_ || spaced_->text != text() || spaced_->font != font())
        spaced_ = std::make_unique<Spaced>(text(), font());
    return *spaced_;
}

int TextLabel::heightForWidth(int width) const {
    Measured now = measuredNow();
    if (now == measured_) {
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
    } else {
        measured_ = std::move(now);
        heights_.clear();
    }
    static SharedMeasures<Shared, int> shared;
    std::optional<Shared> key = sharedKey(Hinted{measured_, maximumWidth(), sizePolicy(), textFormat()});
    if (key) key->width = width;
    const int* known = key ? shared.find(*key) : nullptr;
    const int height = known ? *known : measureHeightForWidth(width);
    if (key && !known) shared.insert(std::move(*key), height);
    if (heights_.size() == 8) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

int TextLabel::measureHeightForWidth(int width) const {
    const bool selectable = textInteractionFlags() & Qt::TextSelectableByMouse;
    if ((lineSpacing_ <= 0 && maxLines_ <= 0) || !wordWrap() || selectable)
        return measuresLaidOut() ? laidOutSizeForWidth(width).height() : QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    const double lines = spacedLayout().layOut(
        {Qt::AlignLeft, static_cast<double>(width - m.left() - m.right()), lineSpacing_, maxLines_});
    return static_cast<int>(std::ceil(lines)) + m.top() + m.bottom();
}

QSize TextLabel::sizeHint() const {
    measureLabelHints();
    QSize hint = labelHint_;
    const bool selectable = textInteractionFlags() & Qt::TextSelectableByMouse;
    if ((lineSpacing_ > 0 || maxLines_ > 0) && wordWrap() && !selectable) hint.setHeight(heightForWidth(hint.width()));
    return hint;
}

void TextLabel::paintEvent(QPaintEvent* event) {
    if (minimumScale_ < 1.0 && !wordWrap()) {
        // One line, scaled down to fit, then cut with an ellipsis below the smallest scale.
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont scaled = font();
        const double scale = shownScale();
        if (scale < 1.0) {
            if (scaled.pixelSize() > 0)
                scaled.setPixelSize(std::max(1, static_cast<int>(std::floor(scaled.pixelSize() * scale))));
            else scaled.setPointSizeF(scaled.pointSizeF() * scale);
        }
        const QRect room = contentsRect();
        p.setFont(scaled);
        p.setPen(color_(opacity_));
        p.drawText(room, static_cast<int>(alignment()),
                   QFontMetricsF(scaled).elidedText(text(), Qt::ElideRight, room.width()));
        return;
    }
    const bool selectable = textInteractionFlags() & Qt::TextSelectableByMouse;
    if ((lineSpacing_ <= 0 && maxLines_ <= 0) || !wordWrap() || selectable) {
        if (maxLines_ > 0 && wordWrap()) {
            const QFontMetricsF fm(font());
            setMaximumHeight(static_cast<int>(std::ceil(fm.lineSpacing() * maxLines_)));
        }
        if (paintsLaidOut()) return paintLaidOut();
        return QLabel::paintEvent(event);
    }
    // Wrapped text with extra line spacing or a line limit: laid out here, from the shaping its
    // measures made.
    const int lineWidth = width();
    Spaced& spaced = spacedLayout();
    const Spaced::Lines lines{alignment(), static_cast<double>(lineWidth), lineSpacing_, maxLines_};
    spaced.layOut(lines);
    const QTextLayout& layout = spaced.layout;
    if (spaced.cutFor != lines) {
        spaced.cutFor = lines;
        spaced.cutsLast = false;
        spaced.lastShown.clear();
        if (layout.lineCount() > 0) {
            const QTextLine last = layout.lineAt(layout.lineCount() - 1);
            if (last.textStart() + last.textLength() < spaced.shown.size()) {
                spaced.cutsLast = true;
                spaced.lastShown =
                    QFontMetricsF(font()).elidedText(spaced.shown.mid(last.textStart()), Qt::ElideRight, lineWidth);
            }
        }
    }
    QPainter p(this);
    p.setPen(color_(opacity_));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == layout.lineCount() - 1 && spaced.cutsLast) {
            p.setFont(font());
            p.drawText(QPointF(0, line.y() + line.ascent()), spaced.lastShown);
        } else {
            line.draw(&p, QPointF(0, 0));
        }
    }
}

struct TextLabel::LaidOut {
    QString text;
    QFont font;
    bool justified;
    TextBlock block;  // laid out for the last measure or paint
};

// Where QLabel's own layout does more than one plain run of text (a frame, an indent, a text
// control for selection or rich text, mnemonics, tabs, right-to-left text, decorations, a style
// sheet's own rules for labels in message boxes), QLabel lays it out.
bool TextLabel::laysOutPlainText() const {
    if (textFormat() != Qt::PlainText ||
        (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)))
        return false;
    if (frameShape() != QFrame::NoFrame || frameWidth() != 0 || indent() > 0) return false;
    const QString& shown = text();
    if (shown.isEmpty() || shown.isRightToLeft()) return false;
    for (QChar c : shown)
        if (c == u'\t' || c == u'\r' || c == u'&' || c == QChar(0x9c)) return false;
    const QFont& f = font();
    if (f.underline() || f.strikeOut() || f.overline()) return false;
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->inherits("QMessageBox")) return false;
    return true;
}

// A disabled label is painted in the style's disabled colours.
bool TextLabel::paintsLaidOut() const { return isEnabled() && laysOutPlainText(); }

// A buddy makes QLabel show a mnemonic; a picture is measured as a picture.
bool TextLabel::measuresLaidOut() const {
    return !buddy() && pixmap().isNull() && !movie() && picture().isNull() && laysOutPlainText();
}

TextBlock& TextLabel::laidOutBlock(const QFont& font, int flags) const {
    const bool justified = flags & Qt::AlignJustify;
    if (!laidOut_ || laidOut_->text != text() || laidOut_->font != font || laidOut_->justified != justified) {
        laidOut_.reset(
            new LaidOut{text(), font, justified, TextBlock(withLineSeparators(text()), font, Qt::LeftToRight, flags)});
    }
    return laidOut_->block;
}

// QLabel's own sizing of plain text, step for step: its margins and indent around the painter's
// bounds of the text, at the width asked or, wrapped, at the narrowest of 80, 40 and 20 average
// characters that keeps the text within four and two lines.
QSize TextLabel::laidOutSizeForWidth(int width) const {
    if (minimumWidth() > 0) width = std::max(width, minimumWidth());
    const QMargins contents = contentsMargins();
    const QSize contentsMargin(contents.left() + contents.right(), contents.top() + contents.bottom());
    int hextra = 2 * margin(), vextra = hextra;
    const QFontMetrics fm = fontMetrics();
    const int align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    if (const int m = indent(); m > 0) {
        if ((align & Qt::AlignLeft) || (align & Qt::AlignRight)) hextra += m;
        if ((align & Qt::AlignTop) || (align & Qt::AlignBottom)) vextra += m;
    }
    // Without centring, as QLabel measures: all that counts is the size.
    const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const bool tryWidth = width < 0 && wordWrap();
    if (tryWidth) width = std::min(fm.averageCharWidth() * 80, maximumSize().width());
    else if (width < 0) width = 2000;
    width -= hextra + contentsMargin.width();
    TextBlock& block = laidOutBlock(QFont(font(), this), flags);
    auto bounds = [&](int w) {
        block.layOut(wordWrap() ? std::max<qreal>(0, w) : TextBlock::unwrapped, std::numeric_limits<qreal>::infinity());
        return block.bounds(QRectF(0, 0, w, 2000), flags).toAlignedRect();
    };
    QRect br = bounds(width);
    if (tryWidth && br.height() < 4 * fm.lineSpacing() && br.width() > width / 2) br = bounds(width / 2);
    if (tryWidth && br.height() < 2 * fm.lineSpacing() && br.width() > width / 4) br = bounds(width / 4);
    return (QSize(br.width() + hextra, br.height() + vextra) + contentsMargin).expandedTo(minimumSize());
}

// QLabel::paintEvent for plain text, through QPainter::drawText(rect, flags, text), with the
// layout kept between paints.
void TextLabel::paintLaidOut() {
    QPainter painter(this);
    QRect room = contentsRect();
    room.adjust(margin(), margin(), -margin(), -margin());
    const int flags = QStyle::visualAlignment(Qt::LeftToRight, alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    TextBlock& block = laidOutBlock(QFont(font(), this), flags);
    block.layOut(wordWrap() ? std::max<qreal>(0, room.width()) : TextBlock::unwrapped, room.height());
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), 1));
    block.draw(painter, QRectF(room), flags);
}

// ---------------------------------------------------------------------------------------------

Hairline::Hairline(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::border());
}

}  // namespace morvo
