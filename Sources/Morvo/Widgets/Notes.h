#pragma once
// A tinted note and the centred empty state of a list.

#include "Morvo/Kit/Theme.h"

#include <QString>
#include <QWidget>

namespace morvo {

class SymbolView;
class TextLabel;
class WrappedText;

// A label of `text` with a symbol, in `color`, on `color` at 0.05 in a rounded rectangle.
class InlineNote : public QWidget {
    Q_OBJECT

public:
    InlineNote(const QString& symbol, const QString& text, AdaptiveColor color, QWidget* parent = nullptr);
    void setContent(const QString& symbol, const QString& text, AdaptiveColor color);
    QString symbol() const { return symbol_; }
    QString text() const { return text_; }
    AdaptiveColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString text_;
    AdaptiveColor color_;
    SymbolView* icon_;
    WrappedText* label_;
};

// A centred symbol, title and message for an empty list; centres itself in the space it gets.
class EmptyState : public QWidget {
    Q_OBJECT

public:
    EmptyState(const QString& symbol, const QString& title, const QString& message, QWidget* parent = nullptr);
    void setContent(const QString& symbol, const QString& title, const QString& message);
    QString symbol() const;
    QString title() const;
    QString message() const;

private:
    SymbolView* symbol_;
    TextLabel* title_;
    TextLabel* message_;
};

}  // namespace morvo
