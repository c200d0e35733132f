#pragma once
// The footer under a screen's content or at the bottom of a pane.

#include <QWidget>

#include <optional>

namespace morvo {

// A 1-point Theme::border rule along the top edge, over Theme::sidebar at `fill` when one is given.
// A footer at the bottom of a rounded pane gives the pane's corner radius as `paneRadius`: the
// footer then paints only inside the pane's rounded shape.
class FooterBar : public QWidget {
    Q_OBJECT

public:
    explicit FooterBar(std::optional<double> fill = std::nullopt, double paneRadius = 0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> fill_;
    double paneRadius_;
};

}  // namespace morvo
