#pragma once
// The Inserir APP dialog: the river-width class, the distances, union and clipping, a live
// orange preview in the drawing, and writing the result as closed polylines.
//
// The polygons of one state (distances, class, union, clipping) are computed once and
// reused for the preview, the total and the write: a 2,000-vertex river buffered, united
// and clipped on every spin-box step is as much work as a refresh can afford.
#include "AppPlan.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QTableWidget;

class AppDialog : public QDialog {
    Q_OBJECT
public:
    // `drawing` may be null (nothing previewed or written); the perimeter rings are read from
    // `perimeterLayer` once, here.
    AppDialog(ZavriDesenho* drawing, const AppPlan& plan, const QString& perimeterLayer, const QString& layer,
              QWidget* parent = nullptr);
    ~AppDialog() override;

    // The entered springs and streams with the dialog's distances; the bed width only from
    // class 1 on.
    AppPlan plan() const;
    // What would be written: the pieces, united when asked, clipped when asked and possible.
    RoadBuffer::Rings appPolygons() const;
    double totalAreaM2() const;
    // How many times the polygons were computed: once per state, whatever asks for them.
    int computations() const;
    // The chosen layer, trimmed; "APP" when blank.
    QString layer() const;
    // Writes the polygons (and the kept watercourses) as one undo step; their count, 0 when
    // nothing was written.
    int apply();
    void refresh();
    void selectClass(int index);
    void done(int result) override;

private:
    struct Cache;

    ZavriDesenho* drawing_;
    QVector<QPointF> springs_;
    RoadBuffer::Rings streams_;
    double springRadius_;
    int damaged_ = 0;  // perimeter objects that lost vertices on reading (set before perimeter_)
    RoadBuffer::Rings perimeter_;
    int classIndex_ = 0;
    bool built_ = false;
    std::unique_ptr<Cache> cache_;
    mutable int computations_ = 0;

    QLabel* head_ = nullptr;
    QDoubleSpinBox* springRadiusBox_ = nullptr;
    QTableWidget* table_ = nullptr;
    QDoubleSpinBox* distance_ = nullptr;
    QFormLayout* streamForm_ = nullptr;
    QLabel* bedLabel_ = nullptr;
    QDoubleSpinBox* bedWidth_ = nullptr;
    QLabel* bedHint_ = nullptr;
    QComboBox* layer_ = nullptr;
    QCheckBox* unite_ = nullptr;
    QCheckBox* clip_ = nullptr;
    QCheckBox* keepLine_ = nullptr;
    QLabel* info_ = nullptr;
};
