/*
 * Defines button drawing styles and a family of painted buttons. A ButtonStyle supplies the label
 * font, label colour and background. KitButton holds an ordered list of parts (symbols, texts and
 * spacers) added through chained calls, measures them for its size hints and lays them out left to
 * right when it paints, eliding texts when space runs short. Every change to the parts goes
 * through partsChanged, which refreshes the accessible name, the geometry and the painting.
 * ActionButton rebuilds its parts from a title and a symbol name, while StateCheckBox and
 * SmallSpinner paint themselves directly.
 */
#include "Morvo/Kit/Buttons.h"

#include "Morvo/Kit/Cards.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/TextLines.h"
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
#include <QTemporaryDir>
#include <QTextLine>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvo {

// ---------------------------------------------------------------------------------------------

QFont ButtonStyle::labelFont() const { return systemFont(12); }
QColor ButtonStyle::labelColor(bool) const { return Theme::text(); }
// The base style paints no background and uses the same text colour whether pressed or not.
void ButtonStyle::paintBackground(QPainter&, const QRectF&, bool) const {}

QFont QuietButtonStyle::labelFont() const { return systemFont(12, QFont::Medium); }
// Pressing dims the label from 0.9 to 0.6.
QColor QuietButtonStyle::labelColor(bool pressed) const { return Theme::text(pressed ? 0.6 : 0.9); }
void QuietButtonStyle::paintBackground(QPainter& p, const QRectF& bounds, bool pressed) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on whole pixels inside the widget instead of half
    // outside it.
    const QPainterPath shape = roundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 8);
    p.fillPath(shape, pressed ? Theme::quietButtonPressed() : Theme::quietButton());
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(Qt::NoBrush);
    drawOutline(p, shape);
    p.restore();
}

QFont AccentButtonStyle::labelFont() const { return systemFont(12, QFont::DemiBold); }
QColor AccentButtonStyle::labelColor(bool) const { return Theme::onAccent(); }
void AccentButtonStyle::paintBackground(QPainter& p, const QRectF& bounds, bool pressed) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A pressed accent button fills at 0.75 instead of 1.0.
    p.fillPath(roundedRect(bounds, 9), Theme::accent(pressed ? 0.75 : 1.0));
    p.restore();
}

// ---------------------------------------------------------------------------------------------

KitButton::KitButton(std::shared_ptr<const ButtonStyle> style, QWidget* parent)
    : QAbstractButton(parent), style_(style ? std::move(style) : std::make_shared<PlainButtonStyle>()) {
    setCursor(Qt::ArrowCursor);
    // TabFocus gives keyboard focus through Tab only, so a mouse click does not move focus to the
    // button.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FocusRing::install();
}

KitButton& KitButton::addSymbol(const QString& name, double pixelSize, std::optional<AdaptiveColor> color) {
    Part part;
    part.kind = Part::Kind::symbol;
    part.value = name;
    part.symbolPixelSize = pixelSize;
    part.color = color;
    parts_.push_back(std::move(part));
    partsChanged();
    // Returning *this lets calls chain, for example addText(...).addSymbol(...).
    return *this;
}

KitButton& KitButton::addText(const QString& text, std::optional<QFont> font, std::optional<AdaptiveColor> color) {
    Part part;
    part.kind = Part::Kind::text;
    part.value = text;
    // Leaving font or color empty makes the part use the style's font and colour, read at measure
    // and paint time.
    part.font = std::move(font);
    part.color = color;
    parts_.push_back(std::move(part));
    partsChanged();
    return *this;
}

KitButton& KitButton::addSpacer() {
    Part part;
    part.kind = Part::Kind::spacer;
    parts_.push_back(std::move(part));
    partsChanged();
    return *this;
}

KitButton& KitButton::clearParts() {
    parts_.clear();
    partsChanged();
    return *this;
}

void KitButton::setPartText(int index, const QString& value) {
    // An index out of range or an unchanged value is ignored, so no relayout happens. Symbol parts
    // keep their name in value, so this also renames symbols.
    if (index < 0 || index >= static_cast<int>(parts_.size()) || parts_[index].value == value) return;
    parts_[index].value = value;
    partsChanged();
}

namespace {

// The place of the first part of `kind`, or -1.
int firstPart(const std::vector<KitButton::Part>& parts, KitButton::Part::Kind kind) {
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i].kind == kind) return static_cast<int>(i);
    return -1;
}

}  // namespace

// firstPart gives -1 when there is no text part, and setPartText then ignores the call.
void KitButton::setLabelText(const QString& text) { setPartText(firstPart(parts_, Part::Kind::text), text); }

void KitButton::setLabelColor(std::optional<AdaptiveColor> color, double opacity) {
    setPartColor(firstPart(parts_, Part::Kind::text), color, opacity);
}

void KitButton::setSymbolName(const QString& name) { setPartText(firstPart(parts_, Part::Kind::symbol), name); }

void KitButton::setSymbolColor(std::optional<AdaptiveColor> color, double opacity) {
    setPartColor(firstPart(parts_, Part::Kind::symbol), color, opacity);
}

QString KitButton::symbolName() const {
    const int at = firstPart(parts_, Part::Kind::symbol);
    return at < 0 ? QString() : parts_[static_cast<std::size_t>(at)].value;
}

void KitButton::setPartColor(int index, std::optional<AdaptiveColor> color, double opacity) {
    if (index < 0 || index >= static_cast<int>(parts_.size())) return;
    parts_[index].color = color;
    parts_[index].opacity = opacity;
    // Colour and opacity do not affect width, so only a repaint is requested and no geometry
    // update.
    update();
}

void KitButton::setButtonStyle(std::shared_ptr<const ButtonStyle> style) {
    // A null style falls back to PlainButtonStyle. Geometry is updated because the style's font
    // and padding feed into sizeHint.
    style_ = style ? std::move(style) : std::make_shared<PlainButtonStyle>();
    updateGeometry();
    update();
}

void KitButton::setSpacing(double spacing) {
    spacing_ = spacing;
    updateGeometry();
    update();
}

void KitButton::setOuterMargins(QMarginsF margins) {
    outer_ = margins;
    updateGeometry();
    update();
}

void KitButton::setContentHeight(double height) {
    contentHeight_ = height;
    updateGeometry();
    update();
}

// Only non-empty text parts are joined, with single spaces; symbols are left out, so a "Review for
// Trash" text followed by an arrow symbol gives "Review for Trash".
QString KitButton::labelText() const {
    QStringList texts;
    for (const Part& part : parts_)
        if (part.kind == Part::Kind::text && !part.value.isEmpty()) texts << part.value;
    return texts.join(QLatin1Char(' '));
}

void KitButton::partsChanged() {
    // The label is the accessible name until a caller sets one of its own.
    const QString name = labelText();
    // The last automatic name is kept in a dynamic property. The name is replaced only while it is
    // empty or still equals that automatic name, so a name a caller has set is kept.
    const QString autoName = property("morvo.autoAccessibleName").toString();
    if (accessibleName().isEmpty() || accessibleName() == autoName) {
        setAccessibleName(name);
        setProperty("morvo.autoAccessibleName", name);
    }
    updateGeometry();
    update();
}

QFont KitButton::partFont(const Part& part) const { return part.font ? *part.font : style_->labelFont(); }

double KitButton::partWidth(const Part& part) const {
    switch (part.kind) {
    case Part::Kind::spacer:
        return 0;
    case Part::Kind::symbol: {
        // A symbol's width is its pixel size, or the font's pixel size when none is set, times 1.2
        // rounded up; an 11 px symbol takes ceil(13.2) = 14.
        const double px = part.symbolPixelSize > 0 ? part.symbolPixelSize : partFont(part).pixelSize();
        return std::ceil(px * 1.2);
    }
    case Part::Kind::text: {
        const QFont font = partFont(part);
        // Text widths are cached by text and font. Once the cache holds more entries than there
        // are parts, the oldest is dropped before a new one is added, so a two-part button keeps
        // at most three entries.
        for (const MeasuredText& known : measured_)
            if (known.text == part.value && known.font == font) return known.width;
        const double width = std::ceil(QFontMetricsF(font).horizontalAdvance(part.value));
        if (measured_.size() > parts_.size()) measured_.erase(measured_.begin());
        measured_.push_back({part.value, font, width});
        return width;
    }
    }
    return 0;
}

QSize KitButton::sizeHint() const {
    double width = 0;
    double height = 0;
    int counted = 0;
    for (const Part& part : parts_) {
        width += partWidth(part);
        // Spacing goes between parts only: the first part skips it, so three parts add two
        // spacings.
        if (counted++ > 0) width += spacing_;
        if (part.kind == Part::Kind::symbol) {
            const double px = part.symbolPixelSize > 0 ? part.symbolPixelSize : partFont(part).pixelSize();
            height = std::max(height, px * 1.2);
        } else if (part.kind == Part::Kind::text) {
            height = std::max(height, QFontMetricsF(partFont(part)).height());
        }
    }
    const QMarginsF pad = style_->padding();
    width += pad.left() + pad.right();
    // A positive contentHeight_ replaces the measured height together with the vertical padding;
    // outer margins are added to either.
    height = contentHeight_ > 0 ? contentHeight_ : height + pad.top() + pad.bottom();
    width += outer_.left() + outer_.right();
    height += outer_.top() + outer_.bottom();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize KitButton::minimumSizeHint() const {
    QSize hint = sizeHint();
    // Texts may be elided, so only the fixed parts count toward the minimum width.
    double fixed = style_->padding().left() + style_->padding().right() + outer_.left() + outer_.right();
    for (const Part& part : parts_)
        if (part.kind == Part::Kind::symbol) fixed += partWidth(part) + spacing_;
    return {static_cast<int>(std::ceil(fixed)), hint.height()};
}

QRectF KitButton::styledRect() const {
    QRectF styled = QRectF(rect()).marginsRemoved(outer_);
    // When the widget is taller than contentHeight_, the styled area becomes a band of that height
    // centred vertically.
    if (contentHeight_ > 0 && styled.height() > contentHeight_)
        styled = QRectF(styled.left(), styled.center().y() - contentHeight_ / 2, styled.width(), contentHeight_);
    return styled;
}

QRectF KitButton::focusRingRect() const { return style_->focusRingRect(styledRect()); }
double KitButton::focusRingRadius() const { return style_->focusRingRadius(); }

void KitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A disabled button paints everything, background included, at 0.45 opacity.
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF styled = styledRect();
    const bool pressed = isDown();
    style_->paintBackground(p, styled, pressed);
    paintExtraBackground(p, styled);

    const QRectF label = styled.marginsRemoved(style_->padding());
    double fixed = 0;
    int spacers = 0;
    // The first pass totals the parts' widths and spacings and counts the spacers, so free space
    // can be shared out before drawing.
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        fixed += partWidth(parts_[i]);
        if (i > 0) fixed += spacing_;
        if (parts_[i].kind == Part::Kind::spacer) ++spacers;
    }
    const double free = std::max(0.0, label.width() - fixed);
    // Free space is split evenly among spacers: with a 200 px label area, 120 px of parts and two
    // spacers, each spacer takes 40 px. Without spacers, drawing starts 40 px in, which centres
    // the parts.
    const double perSpacer = spacers > 0 ? free / spacers : 0;
    // Without a spacer the label is centred; texts shrink (elided) when space runs out.
    double overflow = std::max(0.0, fixed - label.width());
    double x = spacers > 0 ? label.left() : label.left() + free / 2;
    const QColor defaultColor = style_->labelColor(pressed);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        if (i > 0) x += spacing_;
        if (part.kind == Part::Kind::spacer) {
            x += perSpacer;
            continue;
        }
        double w = partWidth(part);
        QColor color = part.color ? (*part.color)() : defaultColor;
        // A pressed quiet style multiplies explicit colours by 0.67, close to the default label's
        // dimming from 0.9 to 0.6.
        if (part.color && pressed && dynamic_cast<const QuietButtonStyle*>(style_.get()))
            color.setAlphaF(color.alphaF() * 0.67f);
        // The opacity from setLabelColor or setSymbolColor multiplies whatever alpha the colour
        // already has.
        if (part.opacity != 1.0) color.setAlphaF(static_cast<float>(color.alphaF() * part.opacity));
        if (part.kind == Part::Kind::symbol) {
            const double px = part.symbolPixelSize > 0 ? part.symbolPixelSize : partFont(part).pixelSize();
            drawSymbol(p, QRectF(x, label.top(), w, label.height()), part.value.toStdString(), px, color);
        } else {
            if (overflow > 0) {
                const double cut = std::min(overflow, w);
                w -= cut;
                overflow -= cut;
            }
            const QFont font = partFont(part);
            p.setFont(font);
            p.setPen(color);
            // Elision is allowed half a pixel over the rounded-up width, and the text rectangle is
            // drawn one pixel wider.
            const QString shown = elidedText(font, part.value, Qt::ElideRight, w + 0.5);
            drawTextLine(p, QRectF(x, label.top(), w + 1, label.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        }
        x += w;
    }
}

// ---------------------------------------------------------------------------------------------

ActionButton::ActionButton(QString title, std::optional<QString> systemImage, std::function<void()> action,
                           QWidget* parent)
    : KitButton(nullptr, parent),
      title_(std::move(title)),
      systemImage_(systemImage.value_or(QStringLiteral("arrow.up.forward.app"))) {
    // The tooltip keeps the title readable when the button shows only its icon.
    setToolTip(title_);
    rebuild();
    // An empty action is not connected, so clicking then only emits the button's own signals.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void ActionButton::setIconOnly(bool iconOnly) {
    if (iconOnly_ == iconOnly) return;
    iconOnly_ = iconOnly;
    rebuild();
}

// Parts are rebuilt from scratch, symbol first. The accessible name is then set to the title
// explicitly, so an icon-only button still has one.
void ActionButton::rebuild() {
    clearParts();
    addSymbol(systemImage_);
    if (!iconOnly_) addText(title_);
    setAccessibleName(title_);
}

// ---------------------------------------------------------------------------------------------

StateCheckBox::StateCheckBox(std::function<void()> toggle, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    FocusRing::install();
    // The toggle callback runs on clicks only; setSelected does not trigger it.
    if (toggle) connect(this, &QAbstractButton::clicked, this, [toggle = std::move(toggle)] { toggle(); });
}

void StateCheckBox::setSelected(bool selected) {
    if (selected == isChecked()) return;
    // The value comes from the owner; it is not a user's change.
    const bool blocked = blockSignals(true);
    setChecked(selected);
    blockSignals(blocked);
    update();
}

void StateCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPainterPath shape = roundedRect(box, 4);
    if (isChecked()) {
        p.fillPath(shape, Theme::accent());
        p.setPen(QPen(Theme::onAccent(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick's points are fractions of the box, so the mark scales with the widget's fixed
        // size.
        const double x = box.left(), y = box.top(), w = box.width(), h = box.height();
        QPainterPath tick;
        tick.moveTo(x + w * 0.24, y + h * 0.52);
        tick.lineTo(x + w * 0.43, y + h * 0.71);
        tick.lineTo(x + w * 0.77, y + h * 0.31);
        p.drawPath(tick);
    } else {
        p.fillPath(shape, Theme::elevated());
        p.setPen(QPen(Theme::secondary(0.6), 1));
        drawOutline(p, shape);
    }
}

// ---------------------------------------------------------------------------------------------

SmallSpinner::SmallSpinner(int diameter, double penWidth, QWidget* parent) : QWidget(parent), penWidth_(penWidth) {
    setFixedSize(diameter, diameter);
    // Each 60 ms tick turns the arc 30 degrees, so one full turn takes 12 ticks, or 720 ms.
    timer_.setInterval(60);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

// The timer runs only while the spinner is shown, so a hidden spinner does not keep repainting.
void SmallSpinner::showEvent(QShowEvent*) { timer_.start(); }
void SmallSpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void SmallSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::secondary(), penWidth_, Qt::SolidLine, Qt::RoundCap));
    // drawArc takes sixteenths of a degree. The start angle is negated, so increasing angle_ turns
    // the 270-degree arc clockwise and leaves a 90-degree gap.
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}

}  // namespace morvo
