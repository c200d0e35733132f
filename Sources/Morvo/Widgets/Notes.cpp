/*
 * Builds two composite widgets from symbol views and text labels. InlineNote sets an icon beside
 * wrapping text and paints a faint tint of its colour behind them; EmptyState stacks a symbol,
 * title and message, centred between stretches. Each constructor builds its children and then
 * calls setContent, the one path that later updates go through.
 */
#include "Morvo/Widgets/Notes.h"

#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/Widgets/WrappedText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace morvo {

InlineNote::InlineNote(const QString& symbol, const QString& text, AdaptiveColor color, QWidget* parent)
    : QWidget(parent), color_(color) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(7);
    icon_ = new SymbolView(symbol, 13, color);
    row->addWidget(icon_, 0, Qt::AlignTop);
    label_ = new WrappedText(text, systemFont(11), color, 3);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);  // the height follows the width it gets
    label_->setSizePolicy(policy);
    row->addWidget(label_, 1);
    // Stores the fields and sets the accessible name, which the child constructors alone do not.
    setContent(symbol, text, color);
}

void InlineNote::setContent(const QString& symbol, const QString& text, AdaptiveColor color) {
    symbol_ = symbol;
    text_ = text;
    color_ = color;
    icon_->setSymbol(symbol);
    icon_->setTint(color);
    label_->setText(text);
    label_->setForeground(color);
    setAccessibleName(text);
    update();
}

void InlineNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The children draw over this; the fill is color_ at 0.05 inside a rounded outline of radius 9
    // around the whole widget.
    p.fillPath(roundedRect(QRectF(rect()), 9), color_(0.05));
}

// ---------------------------------------------------------------------------------------------

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(25, 25, 25, 25);
    stack->setSpacing(15);
    // This stretch and the one at the end are equal, so the block sits vertically centred in
    // whatever space the Expanding policy gets.
    stack->addStretch(1);
    symbol_ = new SymbolView(symbol, 38, Theme::accent);
    symbol_->setTint(Theme::accent, 0.7);
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);
    title_ = new TextLabel(title, systemFont(19, QFont::Medium, FontDesign::standard, -0.4), Theme::text);
    title_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    message_ = new WrappedText(message, systemFont(12), Theme::secondary, 4);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setMaximumWidth(390);
    // Centred between stretches rather than by alignment, so the text keeps the height its
    // wrapped lines need.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    // A stretch factor of 100 against 1 and 1 gives the message nearly all the row's width, up to
    // its 390 maximum, and the leftover splits evenly to centre it.
    messageRow->addWidget(message_, 100);
    messageRow->addStretch(1);
    stack->addLayout(messageRow);
    stack->addStretch(1);
    setContent(symbol, title, message);
}

void EmptyState::setContent(const QString& symbol, const QString& title, const QString& message) {
    symbol_->setSymbol(symbol);
    title_->setText(title);
    message_->setText(message);
    // New text may wrap to more or fewer lines, so the layout is told that the message's size
    // changed.
    message_->updateGeometry();
}

// These read back from the child widgets, since EmptyState keeps no copies of its content.
QString EmptyState::symbol() const { return symbol_->symbol(); }
QString EmptyState::title() const { return title_->text(); }
QString EmptyState::message() const { return message_->text(); }

}  // namespace morvo
