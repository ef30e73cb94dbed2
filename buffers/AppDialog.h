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
class QPushButton;
class QSettings;
class QTableWidget;
class QVBoxLayout;

class AppDialog : public QDialog {
    Q_OBJECT
public:
    // `drawing` may be null (nothing previewed or written); the perimeter rings are read from
    // `perimeterLayer` once, here.
    // `damagedInput` counts the entered springs and streams that lost points on reading, for
    // the same warning as the perimeter's.
    AppDialog(ZavriDesenho* drawing, const AppPlan& plan, const QString& perimeterLayer, const QString& layer,
              QWidget* parent = nullptr, int damagedInput = 0);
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Cache;
    void buildHead(QVBoxLayout* column);
    void buildSprings(QVBoxLayout* column);
    void buildStreams(QVBoxLayout* column);
    void buildResult(QVBoxLayout* column, const QString& layer, const QString& perimeterLayer, QSettings& store);
    void buildButtons(QVBoxLayout* column);

    ZavriDesenho* drawing_;
    QVector<QPointF> springs_;
    RoadBuffer::Rings streams_;
    double springRadius_;
    int damaged_ = 0;  // objects that lost vertices on reading (counted before perimeter_ is set)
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
    QPushButton* create_ = nullptr;
};
