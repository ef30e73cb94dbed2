#pragma once
// The Inserir Estrada dialog: on which side of the drawn line the road lies (for a trace
// with side-drawn stretches, on which side those stretches lie), the width, the stretching
// of the ends across the perimeter and the clipping to it, a live orange preview, and
// writing the strip as closed polylines.
//
// As in the APP dialog, one state's polygons are computed once and serve the preview, the
// total and the write.
#include "RoadBuffer.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSettings;
class QVBoxLayout;
class ZavriDesenho;

class RoadDialog : public QDialog {
    Q_OBJECT
public:
    // `drawing` may be null; `trace` and `marks` as the host's road input delivered them (one
    // mark per segment, 0 on the axis, other values along a side; missing marks count as 0),
    // once read; `damagedInput` counts the traces that lost points on reading, for the same
    // warning as the perimeter's.
    RoadDialog(ZavriDesenho* drawing, const RoadBuffer::Ring& trace, const QString& perimeterLayer,
               QWidget* parent = nullptr, const QVector<int>& marks = {}, int damagedInput = 0);
    ~RoadDialog() override;

    RoadBuffer::Rings roadPolygons() const;
    double totalAreaM2() const;
    // How many times the polygons were computed: once per state, whatever asks for them.
    int computations() const;
    // The chosen layer, trimmed; "Estradas" when blank.
    QString layer() const;
    // Writes the polygons (and the drawn line when kept) as one undo step; their count, 0 when
    // nothing was written.
    int apply();
    void refresh();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Cache;
    RoadBuffer::Rings compute() const;
    void buildHead(QVBoxLayout* column);
    void buildSides(QVBoxLayout* column);
    void buildMeasures(QVBoxLayout* column, QSettings& store);
    void buildResult(QVBoxLayout* column, const QString& perimeterLayer, QSettings& store);
    void buildButtons(QVBoxLayout* column);

    ZavriDesenho* drawing_;
    RoadBuffer::Ring trace_;
    QVector<int> marks_;
    bool mixed_ = false;
    RoadBuffer::Rings perimeter_;
    int damaged_ = 0;  // objects that lost vertices on reading
    QButtonGroup* sides_ = nullptr;
    QDoubleSpinBox* width_ = nullptr;
    QLabel* offsetInfo_ = nullptr;
    QComboBox* layer_ = nullptr;
    QCheckBox* clip_ = nullptr;
    QCheckBox* keepLine_ = nullptr;
    QCheckBox* extend_ = nullptr;
    QLabel* info_ = nullptr;
    QPushButton* create_ = nullptr;
    std::unique_ptr<Cache> cache_;
    mutable int computations_ = 0;
};
