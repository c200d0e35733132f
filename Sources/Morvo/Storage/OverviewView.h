#pragma once
// The Overview section: a first-scan panel until a scan has succeeded, then three metric cards, the
// storage map with its navigation row and legend, and the largest files. It keeps no state of its
// own: it reads AppState, redraws the parts an AppState change touches, and turns every click into
// one call or assignment on AppState.

#include "Morvo/Kit/Theme.h"
#include "Morvo/State/StateChanges.h"
#include "Morvo/Widgets/SectionView.h"
#include "MorvoCore/DiskModels.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QHBoxLayout;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace morvo {

class AppState;
class FileRow;
class KitButton;
class Panel;
class PathText;
class StorageMapView;
class TextLabel;

// One metric card: caption, value, a short line under it and a small tinted symbol.
class MetricView : public QWidget {
    Q_OBJECT

public:
    MetricView(QString title, QString value, QString subtitle, QString symbol, AdaptiveColor color,
               QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString title() const;
    QString value() const { return value_; }
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString value_;
    TextLabel* titleLabel_;
    QWidget* valueText_;
    TextLabel* subtitleLabel_;
};

class OverviewView : public FollowingSectionView<StateChanges> {
    Q_OBJECT

public:
    explicit OverviewView(AppState& state, QWidget* parent = nullptr);

    // The parts are found by their object names: "overview-first-scan", "overview-metrics" (its
    // MetricViews in order), "overview-map-parent", "overview-breadcrumb" (each crumb, in order),
    // "overview-storage-map" and "overview-largest-files" (its FileRows, and a Hairline between
    // two rows).

    // Also puts the map's hover and keyboard tile back at rest.
    void reset() override;

private:
    void buildFirstScan(QVBoxLayout* content);
    void buildMetrics(QVBoxLayout* content);
    void buildStorageMap(QVBoxLayout* content);
    void buildLargestFiles(QVBoxLayout* content);

    // Brings what shows one of `what`'s domains up to date; parts whose values did not change
    // keep their widgets.
    void refresh(StateChanges what) override;
    void updateShape();
    void updateFirstScan();
    void updateMetrics();
    void updateMapPanel();
    void updateBreadcrumbs();
    void updateLargestFiles();
    void updateSelection();

    AppState& state_;
    QScrollArea* scroll_;
    TextLabel* subtitle_;

    Panel* firstScan_;
    TextLabel* firstScanHeading_;
    PathText* firstScanPath_;
    QWidget* scanningPart_;
    QProgressBar* progressBar_;
    TextLabel* filesFound_;
    TextLabel* bytesIndexed_;
    QWidget* idlePart_;

    QWidget* metrics_;
    std::vector<MetricView*> metricViews_;

    Panel* mapPanel_;
    TextLabel* mapSize_;
    KitButton* parentButton_;
    QHBoxLayout* breadcrumbLayout_;
    StorageMapView* map_;

    QWidget* largestFiles_;
    QVBoxLayout* listLayout_;
    std::vector<FileRow*> rows_;
    // What the snapshot's own figures, the breadcrumbs and the largest files were made from.
    std::weak_ptr<const DiskSnapshot> metricsSnapshot_, crumbsSnapshot_, filesSnapshot_;
    std::string crumbsRoot_;
    std::vector<DiskNode> shownFiles_;
    bool crumbsMade_ = false, filesMade_ = false;
};

}  // namespace morvo
