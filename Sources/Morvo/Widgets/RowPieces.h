#pragma once
// The pieces that cards and rows are made of: the card itself, a symbol on a tinted tile and a
// symbol beside wrapping text.

#include "Morvo/Kit/Theme.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace morvo {

class SymbolView;
class TextLabel;

// A rounded card: Theme::panel with a Theme::border stroke, or, highlighted, Theme::accent at
// 0.055 with an accent stroke at 0.23.
class CardFrame : public QWidget {
    Q_OBJECT

public:
    explicit CardFrame(double radius, QWidget* parent = nullptr);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    bool highlighted_ = false;
};

// A symbol on a tinted rounded square (the leading tile of queue and cache rows).
class SymbolTile : public QWidget {
    Q_OBJECT

public:
    SymbolTile(QString symbol, AdaptiveColor tint, double fillOpacity, QSize size, QWidget* parent = nullptr);
    void set(QString symbol, AdaptiveColor tint);
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    AdaptiveColor tint_;
    double fillOpacity_;
};

// A symbol followed by wrapping text, both in one colour.
class SymbolLabel : public QWidget {
    Q_OBJECT

public:
    SymbolLabel(QString symbol, QString text, double pixelSize, AdaptiveColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setSymbol(const QString& symbol);
    void setColor(AdaptiveColor color);
    QString text() const;
    QString symbol() const;
    AdaptiveColor color() const { return color_; }
    TextLabel* label() const { return label_; }

private:
    SymbolView* symbol_;
    TextLabel* label_;
    AdaptiveColor color_;
};

}  // namespace morvo
