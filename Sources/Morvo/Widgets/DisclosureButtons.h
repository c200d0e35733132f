#pragma once
// The two disclosures of a scan's notes: a checkable title that opens and closes what follows it.
// They draw differently enough (their own painting against a kit button, a chevron against a
// triangle, their own size against the kit's) that they stay two widgets.

#include "Morvo/Kit/Buttons.h"

#include <QAbstractButton>
#include <QFont>

namespace morvo {

// A turning chevron and the title in Theme::warning, drawn by the button itself.
class ChevronDisclosure : public QAbstractButton {
    Q_OBJECT

public:
    explicit ChevronDisclosure(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
};

// A kit button whose text part is the title, with a turning Theme::warning triangle in its left
// margin.
class TriangleDisclosure : public KitButton {
    Q_OBJECT

public:
    explicit TriangleDisclosure(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace morvo
