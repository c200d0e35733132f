/*
 * Draws the pieces that rows are built from: a rounded card that fills and strokes itself in theme
 * colours and switches to accent colours when highlighted, a fixed-size tile that paints a symbol
 * on a tinted rounded square, and a symbol beside wrapping text. Most setters return early on an
 * unchanged value, which spares a repaint.
 */
#include "Morvo/Widgets/RowPieces.h"

#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/Fonts.h"

#include <QHBoxLayout>
#include <QPainter>

#include <utility>

namespace morvo {

CardFrame::CardFrame(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    FocusRing::setShape(this, this, radius);
}

void CardFrame::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel stroke on whole pixel rows inside the widget, so it is
    // neither clipped nor blurred.
    const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_);
    p.fillPath(shape, highlighted_ ? Theme::accent(0.055) : Theme::panel());
    p.setPen(QPen(highlighted_ ? Theme::accent(0.23) : Theme::border(), 1));
    drawOutline(p, shape);
}

// ---------------------------------------------------------------------------------------------

SymbolTile::SymbolTile(QString symbol, AdaptiveColor tint, double fillOpacity, QSize size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(tint), fillOpacity_(fillOpacity) {
    setFixedSize(size);
    // Clicks and hovers pass through to the row beneath the tile.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolTile::set(QString symbol, AdaptiveColor tint) {
    if (symbol == symbol_ && tint == tint_) return;
    symbol_ = std::move(symbol);
    tint_ = tint;
    update();
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The square is filled with the tint at fillOpacity_, and the symbol is drawn over it in the
    // full tint.
    p.fillPath(roundedRect(QRectF(rect()), 9), tint_(fillOpacity_));
    drawSymbol(p, QRectF(rect()), symbol_.toStdString(), 17, tint_());
}

// ---------------------------------------------------------------------------------------------

SymbolLabel::SymbolLabel(QString symbol, QString text, double pixelSize, AdaptiveColor color, QWidget* parent)
    : QWidget(parent), color_(color) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    symbol_ = new SymbolView(std::move(symbol), pixelSize, color);
    label_ = new TextLabel(text, systemFont(pixelSize), color);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setAccessibleName(text);
    // The symbol is aligned to the top so that it stays beside the first line when the text wraps;
    // the label's stretch of 1 gives it the rest of the width.
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
    // The accessible name is set on both the label and the whole widget, and setText keeps the two
    // in step.
    setAccessibleName(text);
}

void SymbolLabel::setText(const QString& text) {
    if (label_->text() == text) return;
    label_->setText(text);
    label_->setAccessibleName(text);
    setAccessibleName(text);
}

void SymbolLabel::setSymbol(const QString& symbol) { symbol_->setSymbol(symbol); }

void SymbolLabel::setColor(AdaptiveColor color) {
    if (color == color_) return;
    color_ = color;
    symbol_->setTint(color);
    label_->setForeground(color);
}

QString SymbolLabel::text() const { return label_->text(); }
QString SymbolLabel::symbol() const { return symbol_->symbol(); }

}  // namespace morvo
