/*
 * Collects the buffer distances for springs and watercourses, previews the resulting polygons and,
 * when apply is called, writes them to the drawing. The constructor copies the entered geometry,
 * reads the perimeter, builds and connects the widgets and picks the stored class, with refresh
 * held back by built_ until all is in place. From then on a change to a distance, the class, the
 * union or the clipping runs refresh, which takes its polygons from appPolygons. That method reads
 * the boxes through plan and recomputes only what the change touched. Accepting stores the choices
 * in the settings but writes no geometry, so apply is a separate call.
 */
#include "AppDialog.h"

#include "DialogParts.h"
#include "landuse/LandTable.h"
#include "module/VerdantiInterno.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The three tables share one index, the class from 0 to 4. A class added to one needs an entry in
// the others, in clampClass and in the row count of buildStreams.
const char* const kClass[] = {"menos de 10 m", "10 a 50 m", "50 a 200 m", "200 a 600 m", "mais de 600 m"};
const double kClassDistance[] = {30, 50, 100, 200, 500};
// Smallest bed width of each class, which selectClass sets as the box's minimum. Class 0 has none,
// as its strip is measured from the drawn line.
const double kClassMinBed[] = {0, 10, 50, 200, 600};

// Keeps an index from the settings or a caller inside the tables: 7 becomes 4 and -1 becomes 0.
int clampClass(int k) { return std::clamp(k, 0, 4); }

QSettings settings() { return verdantiSettings(); }

// The box has no parent yet; the dialog takes it over through the layout it is added to.
QDoubleSpinBox* spin(const QString& name, double lo, double hi)
{
    auto* box = new VerdantiNumero;
    box->setObjectName(name);
    box->setRange(lo, hi);
    box->setDecimals(2);
    box->setSuffix(QStringLiteral(" m"));
    return box;
}

}  // namespace

// The circles follow the spring radius alone and the strips the reach alone, so a new spring
// radius does not buffer the watercourses again; the result follows every input.
struct AppDialog::Cache {
    // Each valid flag stands for a shape together with the inputs it was made from: radius for the
    // circles, reach for the strips, unite and clip for the result. A new radius or reach must
    // also clear resultValid, or an old result would be returned.
    bool circlesValid = false;
    double radius = 0;
    RoadBuffer::Rings circles;
    bool stripsValid = false;
    double reach = -1;  // none yet
    RoadBuffer::Rings strips;

    bool resultValid = false;
    bool unite = false;
    bool clip = false;
    RoadBuffer::Rings result;
    // Area of result in m², set in the same step, so it is current only after appPolygons has run.
    double area = 0;
};

AppDialog::AppDialog(ZavriDesenho* drawing, const AppPlan& plan, const QString& perimeterLayer, const QString& layer,
                     QWidget* parent, int damagedInput)
    : QDialog(parent),
      drawing_(drawing),
      springs_(plan.springs),
      streams_(plan.streams),
      springRadius_(plan.springRadius),
      perimeter_(perimeterRings(drawing, perimeterLayer, &damaged_)),
      cache_(std::make_unique<Cache>())
{
    // Added, not assigned: perimeterRings has already counted into damaged_ during initialisation.
    // That works because damaged_ is declared, and so zeroed, before perimeter_.
    damaged_ += damagedInput;
    QSettings store = settings();
    setObjectName(QStringLiteral("appDialog"));
    setWindowTitle(QStringLiteral("Inserir APP"));
    setModal(true);
    setMinimumWidth(540);

    auto* column = new QVBoxLayout(this);
    // The order gives the layout from top to bottom. All five must run before the connections and
    // selectClass, which use the pointers they set.
    buildHead(column);
    buildSprings(column);
    buildStreams(column);
    buildResult(column, layer, perimeterLayer, store);
    buildButtons(column);

    // selectClass selects the row itself, but selectRow emits no cellClicked, so the two do not
    // call each other in a loop.
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { selectClass(row); });
    for (QDoubleSpinBox* box : {springRadiusBox_, distance_, bedWidth_})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { refresh(); });
    // The layer combo and the keep-line box are not connected because neither changes the
    // polygons; apply reads them when it writes.
    connect(unite_, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(clip_, &QCheckBox::toggled, this, [this] { refresh(); });

    const int stored = store.value(QStringLiteral("APP/classe"), 0).toInt();
    selectClass(clampClass(stored));
    // Only class 0 remembers a distance of its own. A stored class 2 opens with the table's 100 m,
    // while class 0 opens with the last accepted value, or 30 m when none is stored.
    if (stored <= 0) {
        const QSignalBlocker quiet(distance_);
        distance_->setValue(store.value(QStringLiteral("APP/distancia"), 30.0).toDouble());
    }
    if (streams_.isEmpty()) {
        streamForm_->setRowVisible(bedWidth_, false);
        streamForm_->setRowVisible(bedHint_, false);
    }
    built_ = true;
    refresh();
    if (!streams_.isEmpty())
        distance_->setFocus();
    else
        springRadiusBox_->setFocus();
    distance_->selectAll();
}

void AppDialog::buildHead(QVBoxLayout* column)
{
    double streamLength = 0;
    for (const RoadBuffer::Ring& s : streams_)
        streamLength += RoadBuffer::length(s);
    head_ = new QLabel(QStringLiteral("%1 nascente(s) · %2 curso(s) d'água (%3 m)")
                           .arg(springs_.size())
                           .arg(streams_.size())
                           .arg(br().toString(streamLength, 'f', 1)));
    head_->setObjectName(QStringLiteral("appHead"));
    head_->setStyleSheet(DialogParts::noteStyle());
    column->addWidget(head_);
}

// The radius box is made even without springs, and only hidden, because plan reads it in any case.
// It also limits the given radius to 1 to 5000 m, so plan returns the box's value and not
// springRadius_.
void AppDialog::buildSprings(QVBoxLayout* column)
{
    const bool hasSprings = !springs_.isEmpty();
    QLabel* springSection = DialogParts::section(QStringLiteral("Nascentes (Código Florestal, art. 4º, IV)"));
    column->addWidget(springSection);
    auto* springForm = new QFormLayout;
    springRadiusBox_ = spin(QStringLiteral("appSpringRadius"), 1, 5000);
    springRadiusBox_->setValue(springRadius_);
    springForm->addRow(QStringLiteral("Raio de cada nascente:"), springRadiusBox_);
    column->addLayout(springForm);
    springSection->setVisible(hasSprings);
    springForm->setRowVisible(springRadiusBox_, hasSprings);
}

// These widgets too exist without watercourses, since selectClass and plan use them. The bed-width
// and hint rows are left to selectClass and the constructor.
void AppDialog::buildStreams(QVBoxLayout* column)
{
    const bool hasStreams = !streams_.isEmpty();
    QLabel* streamSection =
        DialogParts::section(QStringLiteral("Cursos d'água (Código Florestal, art. 4º, I) — clique na linha da tabela"));
    column->addWidget(streamSection);
    table_ = new QTableWidget(5, 2);
    table_->setObjectName(QStringLiteral("appTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Largura do rio"), QStringLiteral("APP de cada lado")});
    for (int k = 0; k < 5; ++k) {
        table_->setItem(k, 0, new QTableWidgetItem(QString::fromUtf8(kClass[k])));
        table_->setItem(k, 1, new QTableWidgetItem(QStringLiteral("%1 m").arg(kClassDistance[k])));
        table_->setRowHeight(k, 22);
    }
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->horizontalHeader()->setFixedHeight(24);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The header's 24 and five rows of 22 make 134 pixels; 136 leaves 2 to spare, and the frame is
    // added at top and bottom. With both scroll bars off, a sixth row or taller rows would be cut
    // unless this grows too.
    table_->setFixedHeight(136 + 2 * table_->frameWidth());
    column->addWidget(table_);
    auto* streamForm = streamForm_ = new QFormLayout;
    distance_ = spin(QStringLiteral("appDistance"), 1, 5000);
    streamForm->addRow(QStringLiteral("Distância de cada lado:"), distance_);
    bedLabel_ = new QLabel(QStringLiteral("Largura do leito:"));
    bedWidth_ = spin(QStringLiteral("appBedWidth"), 0, 100000);
    streamForm->addRow(bedLabel_, bedWidth_);
    bedHint_ = new QLabel;
    bedHint_->setObjectName(QStringLiteral("appBedHint"));
    bedHint_->setWordWrap(true);
    bedHint_->setTextFormat(Qt::RichText);
    bedHint_->setStyleSheet(DialogParts::noteStyle() + QStringLiteral("font-size:11px;"));
    streamForm->addRow(QString(), bedHint_);
    column->addLayout(streamForm);
    streamSection->setVisible(hasStreams);
    table_->setVisible(hasStreams);
    streamForm->setRowVisible(distance_, hasStreams);
}

// Needs perimeter_ already read, since clipBox is told here whether there is anything to clip to.
void AppDialog::buildResult(QVBoxLayout* column, const QString& layer, const QString& perimeterLayer, QSettings& store)
{
    auto* layerForm = new QFormLayout;
    layer_ = DialogParts::layerCombo(QStringLiteral("appLayer"), drawing_, layer);
    layerForm->addRow(QStringLiteral("Camada:"), layer_);
    column->addLayout(layerForm);

    unite_ = new QCheckBox(QStringLiteral("Unir tudo num polígono só (nascentes + cursos d'água)"));
    unite_->setObjectName(QStringLiteral("appUnite"));
    // Starts checked each time; done does not store this choice.
    unite_->setChecked(true);
    column->addWidget(unite_);
    clip_ = DialogParts::clipBox(QStringLiteral("appClip"), !perimeter_.isEmpty(),
                                 QStringLiteral("a APP não passa do imóvel"), perimeterLayer, store,
                                 QStringLiteral("APP/recortar"));
    column->addWidget(clip_);
    keepLine_ = new QCheckBox(QStringLiteral("Manter as linhas dos cursos d'água (camada Hidrografia)"));
    keepLine_->setObjectName(QStringLiteral("appKeepLine"));
    keepLine_->setChecked(store.value(QStringLiteral("APP/manterLinha"), true).toBool());
    keepLine_->setVisible(!streams_.isEmpty());
    column->addWidget(keepLine_);

    info_ = DialogParts::infoLabel(QStringLiteral("appInfo"));
    column->addWidget(info_);
}

void AppDialog::buildButtons(QVBoxLayout* column)
{
    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("appCancel"));
    create_ = DialogParts::createButton(buttons, QStringLiteral("✔ Criar APP"), QStringLiteral("appCreate"));
    // accept and reject both end in done, which stores the settings on acceptance and clears the
    // preview either way.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    create_->setDefault(true);
}

// Covers a dialog destroyed without passing through done. The drawing is held by a plain pointer
// and must outlive the dialog. The destructor is defined in this file because unique_ptr needs the
// complete Cache to delete it.
AppDialog::~AppDialog()
{
    if (drawing_)
        drawing_->clearPreview();
}

AppPlan AppDialog::plan() const
{
    AppPlan p;
    p.springs = springs_;
    p.streams = streams_;
    p.springRadius = springRadiusBox_->value();
    p.distance = distance_->value();
    // The class decides, not the box. With class 1, a bed of 10 m and a distance of 50 m, the
    // strip reaches 55 m from the drawn axis; in class 0 it reaches the distance alone.
    p.bedWidth = classIndex_ >= 1 ? bedWidth_->value() : 0.0;
    return p;
}

// Works through circles, strips and result in turn. Going from a radius of 50 to 60 m redoes the
// circles and the result but keeps the strips; switching the union off redoes the result and makes
// the strips only if they are missing. The method is const but writes to the cache through its
// pointer.
RoadBuffer::Rings AppDialog::appPolygons() const
{
    const AppPlan p = plan();
    // Must stay the same formula as in AppPlan::streamPieces, because it is the key under which
    // the strips are kept.
    const double reach = 0.5 * p.bedWidth + p.distance;
    Cache& c = *cache_;
    // Comparing doubles exactly is enough here: an untouched box returns the same value each time.
    if (!c.circlesValid || c.radius != p.springRadius) {
        c.circles = p.springPieces();
        c.radius = p.springRadius;
        c.circlesValid = true;
        c.resultValid = false;
    }
    // The initial -1 matches no real reach, which is at least the distance box's minimum of 1, so
    // the first call always enters here.
    if (c.reach != reach) {
        c.reach = reach;
        c.stripsValid = false;
        c.resultValid = false;
    }
    const bool unite = unite_->isChecked();
    const bool clip = clip_->isChecked() && !perimeter_.isEmpty();
    if (!c.resultValid || c.unite != unite || c.clip != clip) {
        c.result.clear();
        if (unite) {
            // The strips and the circles in one union: strips united on their own would be
            // united again with the circles.
            RoadBuffer::Rings lines;
            // A line of one point is left out because roundBuffersWith would turn it into a
            // circle, while streamPieces skips it; both routes must give the same area.
            for (const RoadBuffer::Ring& stream : p.streams)
                if (stream.size() >= 2)
                    lines << stream;
            c.result = RoadBuffer::roundBuffersWith(lines, reach, c.circles);
        }
        // Reached without union, or when the combined union came back empty, as it does when GEOS
        // reports an error. The pieces are then buffered one by one, and unite returns them as
        // they are if it fails too.
        if (!unite || c.result.isEmpty()) {
            if (!c.stripsValid) {
                c.strips = p.streamPieces();
                c.stripsValid = true;
            }
            const RoadBuffer::Rings pieces = c.circles + c.strips;
            c.result = unite ? RoadBuffer::unite(pieces) : pieces;
        }
        if (clip)
            c.result = RoadBuffer::clipToPerimeter(c.result, perimeter_);
        // Summed ring by ring, so with the union off, ground shared by two pieces counts in both.
        c.area = DialogParts::area(c.result);
        c.unite = unite;
        c.clip = clip;
        c.resultValid = true;
        ++computations_;
    }
    return c.result;
}

int AppDialog::computations() const { return computations_; }

// The call is made for its effect on the cache; without it the area could belong to an earlier
// state.
double AppDialog::totalAreaM2() const
{
    appPolygons();
    return cache_->area;
}

QString AppDialog::layer() const
{
    const QString name = layer_->currentText().trimmed();
    return name.isEmpty() ? QStringLiteral("APP") : name;
}

// With no polygons nothing is written, not even the kept watercourses. The preview is cleared
// before the real polylines go in.
int AppDialog::apply()
{
    const RoadBuffer::Rings polygons = appPolygons();
    if (polygons.isEmpty() || !drawing_)
        return 0;
    drawing_->clearPreview();
    const RoadBuffer::Rings lines = keepLine_->isChecked() ? streams_ : RoadBuffer::Rings();
    drawing_->addPolylines(polygons, layer(), lines, QStringLiteral("Hidrografia"));
    return int(polygons.size());
}

void AppDialog::refresh()
{
    // Nothing to show before the last widget exists, and no geometry for the passing states
    // of the constructor.
    if (!info_ || !built_)
        return;
    if (!streams_.isEmpty()) {
        // For a bed of 10 m and a distance of 50 m the hint reads 5,00 + 50,00 = 55,00 with a
        // decimal comma, the same sum as the reach in appPolygons.
        if (classIndex_ == 0) {
            bedHint_->setText(QStringLiteral("Menos de 10 m: a faixa conta a partir da linha desenhada."));
        } else {
            const AppPlan p = plan();
            bedHint_->setText(
                QStringLiteral("Rio de %1: a faixa conta da margem — do eixo desenhado são %2 + %3 = <b>%4 m</b> de "
                               "cada lado.")
                    .arg(QString::fromUtf8(kClass[classIndex_]), br().toString(bedWidth_->value() / 2, 'f', 2),
                         br().toString(distance_->value(), 'f', 2),
                         br().toString(p.bedWidth / 2 + p.distance, 'f', 2)));
        }
    }
    // Must come before the area is read, since this call brings the cache up to date.
    const RoadBuffer::Rings polygons = appPolygons();
    const double s = cache_->area;
    if (!polygons.isEmpty())
        info_->setText(QStringLiteral("Prévia no desenho (laranja) · APP: <b>%1 ha</b> (%2 m²) · %3 polígono(s)")
                           .arg(LandTable::fmtHa(s / 10000.0), br().toString(s, 'f', 1))
                           .arg(polygons.size()));
    else
        info_->setText(QStringLiteral("⚠ Nada pra criar — a APP ficaria toda fora do Perímetro."));
    // The damage warning is appended to the label's text, so the text has to be set afresh above
    // on each refresh or the warnings would pile up.
    DialogParts::finishRefresh(this, info_, damaged_, create_, drawing_, polygons);
}

// Picking a class overwrites the typed distance with the table's, but keeps a bed width that
// already meets the new minimum. Going from class 0 to class 2 gives 100 m and a bed of 50 m, so a
// reach of 125 m.
void AppDialog::selectClass(int index)
{
    const int k = clampClass(index);
    classIndex_ = k;
    table_->selectRow(k);
    // One refresh for the new class, not one per value it changes on the way.
    const QSignalBlocker quietDistance(distance_);
    const QSignalBlocker quietBed(bedWidth_);
    distance_->setValue(kClassDistance[k]);
    const bool showBed = k >= 1 && !streams_.isEmpty();
    // The whole row, so that a hidden bed width leaves no gap in the form.
    streamForm_->setRowVisible(bedWidth_, showBed);
    if (k >= 1) {
        bedWidth_->setMinimum(kClassMinBed[k]);
        if (bedWidth_->value() < kClassMinBed[k])
            bedWidth_->setValue(kClassMinBed[k]);
    } else {
        // The minimum goes down first; otherwise the box would hold the value at the previous
        // class's minimum instead of 0.
        bedWidth_->setMinimum(0);
        bedWidth_->setValue(0);
    }
    // The blocked boxes sent no signal, so the refresh has to be called here.
    refresh();
}

void AppDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    verdantiAjustarAltura(this);
}

// Each choice is stored only if its control was in use, so a run with springs alone leaves the
// stored river settings as they were.
void AppDialog::done(int result)
{
    if (result == QDialog::Accepted) {
        QSettings store = settings();
        if (!streams_.isEmpty()) {
            store.setValue(QStringLiteral("APP/classe"), classIndex_);
            // The other classes start from the table again: 120 m typed under class 2 is back to
            // 100 m on the next opening.
            if (classIndex_ == 0)
                store.setValue(QStringLiteral("APP/distancia"), distance_->value());
            store.setValue(QStringLiteral("APP/manterLinha"), keepLine_->isChecked());
        }
        if (!springs_.isEmpty())
            store.setValue(QStringLiteral("APP/raioNascente"), springRadiusBox_->value());
        // A disabled box is unchecked for want of a perimeter, not by choice; storing that would
        // switch clipping off for the next drawing.
        if (clip_->isEnabled())
            store.setValue(QStringLiteral("APP/recortar"), clip_->isChecked());
    }
    if (drawing_)
        drawing_->clearPreview();
    QDialog::done(result);
}
