/*
 * Turns a drawn trace into road strip polygons and writes them to the drawing as closed polylines.
 * A change of side, width, clipping or stretching ends in refresh(), which takes the strip from
 * roadPolygons(), updates the texts and passes the polygons on for the preview. roadPolygons()
 * runs compute() only when one of those four inputs has changed, and apply() and totalAreaM2()
 * read the same cached result. The constructor reads the perimeter before it builds the widgets,
 * because they depend on it, and connects the signals once the starting values are set. Choices
 * are stored in done(), only on acceptance.
 */
#include "RoadDialog.h"

#include "AppPlan.h"
#include "DialogParts.h"
#include "landuse/LandTable.h"
#include "module/VerdantiInterno.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QSettings settings() { return verdantiSettings(); }

// The road band beside the drawn line, in logical pixels of a 46 × 22 picture; no band for
// the mixed trace's Automático option.
QPixmap pictogram(int id, bool mixed)
{
    // The pixmap holds twice the logical size in each direction. The ratio is set before the
    // painter opens, so the coordinates below are logical: 2 + 42 = 44 stays within the width of
    // 46.
    QPixmap pixmap(92, 44);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    if (mixed && id == 0)
        return pixmap;
    // Top and height of the band for each side id, around the line at y = 11. Id 0 covers 4 to 18,
    // centred on the line; id 1 covers 2 to 11, above it; id 2 covers 11 to 20, below it. With the
    // line read from left to right, above is its left.
    static const int bands[3][2] = {{4, 14}, {2, 9}, {11, 9}};
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(QStringLiteral("#e65100")), 1));
    p.setBrush(QColor(QStringLiteral("#ffe0b2")));
    p.drawRect(QRectF(2, bands[id][0], 42, bands[id][1]));
    p.setPen(QPen(QColor(QStringLiteral("#d32f2f")), 2.5));
    p.drawLine(QPointF(2, 11), QPointF(44, 11));
    return pixmap;
}

// Runs of equal marks: (axis runs, side runs).
QPair<int, int> runs(const QVector<int>& marks)
{
    // A run starts at the first mark and wherever a mark differs from the one before it. Marks 0,
    // 0, 1, 1, 0 give two axis runs and one side run; 1 followed by 2 counts as two side runs. An
    // empty list gives 0 and 0.
    int axis = 0, side = 0;
    for (int i = 0; i < marks.size(); ++i)
        if (i == 0 || marks[i] != marks[i - 1])
            ++(marks[i] == 0 ? axis : side);
    return {axis, side};
}

}  // namespace

// The last computed state: width, side, clip and extend are the key, polygons and area the result.
// The trace, marks and perimeter are not in the key because they are set only in the constructor;
// if one of them becomes changeable, it must join the key or reset valid.
struct RoadDialog::Cache {
    bool valid = false;
    double width = 0;
    int side = -1;
    bool clip = false, extend = false;
    RoadBuffer::Rings polygons;
    double area = 0;
};

RoadDialog::RoadDialog(ZavriDesenho* drawing, const RoadBuffer::Ring& trace, const QString& perimeterLayer,
                       QWidget* parent, const QVector<int>& marks, int damagedInput)
    : QDialog(parent), drawing_(drawing), trace_(trace), marks_(marks), cache_(std::make_unique<Cache>())
{
    // One nonzero mark is enough to make the trace mixed; an empty list or all zeros is a normal
    // trace. The build methods choose their texts by this flag, so it is set before them.
    mixed_ = std::any_of(marks_.cbegin(), marks_.cend(), [](int m) { return m != 0; });
    setObjectName(QStringLiteral("roadDialog"));
    setWindowTitle(QStringLiteral("Inserir Estrada"));
    setModal(true);
    setMinimumWidth(470);
    perimeter_ = perimeterRings(drawing_, perimeterLayer, &damaged_);
    // Added after the call that receives damaged_ by pointer, so the input's count survives even
    // if that call assigns the value.
    damaged_ += damagedInput;
    QSettings store = settings();

    auto* column = new QVBoxLayout(this);
    buildHead(column);
    buildSides(column);
    buildMeasures(column, store);
    buildResult(column, perimeterLayer, store);
    buildButtons(column);

    // The stored side belongs to normal traces; a mixed one starts on Automático, which needs
    // a perimeter to point inside.
    const int storedSide = std::clamp(store.value(QStringLiteral("Estrada/lado"), 0).toInt(), 0, 2);
    // The clamp keeps a stored value such as 7 at 2. button() returns null for an id that
    // buildSides() did not register, and the result is used here without a check.
    if (!mixed_) {
        sides_->button(storedSide)->setChecked(true);
    } else if (perimeter_.isEmpty()) {
        // Left is also what compute() falls back to when insideSide() cannot decide.
        sides_->button(1)->setChecked(true);
        sides_->button(0)->setEnabled(false);
    } else {
        sides_->button(0)->setChecked(true);
    }

    // idClicked fires for the user's clicks, not for setChecked(), so code that checks a button
    // itself has to call refresh().
    connect(sides_, &QButtonGroup::idClicked, this, [this] { refresh(); });
    connect(width_, &QDoubleSpinBox::valueChanged, this, [this] { refresh(); });
    connect(extend_, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(clip_, &QCheckBox::toggled, this, [this](bool on) {
        // Set before refresh(), because compute() and the cache key read whether extend_ is
        // enabled.
        extend_->setEnabled(on && clip_->isEnabled());
        refresh();
    });
    refresh();
    width_->setFocus();
    width_->selectAll();
}

void RoadDialog::buildHead(QVBoxLayout* column)
{
    QString headText = QStringLiteral("Traçado: %1 pontos · %2 m")
                           .arg(trace_.size())
                           .arg(br().toString(RoadBuffer::length(trace_), 'f', 2));
    if (mixed_) {
        // Marks 1, 1 give 0 axis runs and 1 side run, so the heading reads "pela lateral"; with at
        // least one axis run it reads "misto".
        const QPair<int, int> r = runs(marks_);
        headText += QStringLiteral(" · <b>%1</b>: %2 trecho(s) pelo eixo, %3 pela lateral")
                        .arg(r.first > 0 ? QStringLiteral("misto") : QStringLiteral("pela lateral"))
                        .arg(r.first)
                        .arg(r.second);
    }
    auto* head = new QLabel(headText);
    head->setObjectName(QStringLiteral("roadHead"));
    head->setTextFormat(Qt::RichText);
    head->setWordWrap(true);
    head->setStyleSheet(DialogParts::noteStyle());
    column->addWidget(head);
}

// The ids 0 to 2 index the text tables and pictures and equal the values of RoadBuffer::Side, to
// which compute() casts the checked id, so their order cannot change alone. For a mixed trace id 0
// means the automatic choice instead of the axis. The texts are separate labels because a radio
// button does not render rich text.
void RoadDialog::buildSides(QVBoxLayout* column)
{
    column->addWidget(DialogParts::section(mixed_ ? QStringLiteral("Trechos pela lateral: de que lado fica a estrada?")
                                                  : QStringLiteral("O que você desenhou?")));
    static const char* const normalTexts[3] = {
        "<b>O eixo (meio)</b> — metade da largura pra cada lado",
        "<b>A lateral</b> — estrada fica à <b>esquerda</b> da linha",
        "<b>A lateral</b> — estrada fica à <b>direita</b> da linha"};
    static const char* const mixedTexts[3] = {
        "<b>Automático</b> — a faixa vai pro lado de <b>dentro do perímetro</b>",
        "Estrada à <b>esquerda</b> da linha (no sentido do desenho)", "Estrada à <b>direita</b> da linha"};
    sides_ = new QButtonGroup(this);
    for (int id = 0; id < 3; ++id) {
        auto* row = new QHBoxLayout;
        auto* radio = new QRadioButton;
        radio->setObjectName(QStringLiteral("roadSide%1").arg(id));
        sides_->addButton(radio, id);
        auto* picture = new QLabel;
        picture->setMinimumWidth(46);
        picture->setPixmap(pictogram(id, mixed_));
        auto* text = new QLabel(QString::fromUtf8(mixed_ ? mixedTexts[id] : normalTexts[id]));
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setBuddy(radio);
        text->setCursor(Qt::PointingHandCursor);
        // A click on the label does not reach the radio by itself. The property carries the
        // option's id to eventFilter(), which checks the button.
        text->setProperty("roadSide", id);
        text->installEventFilter(this);
        row->addWidget(radio);
        row->addWidget(picture);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    auto* sideNote = new QLabel(
        QStringLiteral("Esquerda/direita no sentido em que a linha foi desenhada — confira na prévia laranja no desenho."));
    sideNote->setWordWrap(true);
    sideNote->setStyleSheet(DialogParts::noteStyle() + QStringLiteral("font-size:11px;"));
    column->addWidget(sideNote);
}

void RoadDialog::buildMeasures(QVBoxLayout* column, QSettings& store)
{
    column->addWidget(DialogParts::section(QStringLiteral("Medidas")));
    auto* form = new QFormLayout;
    width_ = new VerdantiNumero;
    width_->setObjectName(QStringLiteral("roadWidth"));
    // Range and decimals are set before the value, which is then clamped and rounded to them: a
    // stored 0 becomes 0.1. This keeps the width above 0, below which roadPolygons() would give no
    // strip.
    width_->setRange(0.1, 999);
    width_->setDecimals(2);
    width_->setSingleStep(0.5);
    width_->setSuffix(QStringLiteral(" m"));
    width_->setValue(store.value(QStringLiteral("Estrada/largura"), 8.0).toDouble());
    form->addRow(QStringLiteral("Largura total:"), width_);
    offsetInfo_ = new QLabel;
    offsetInfo_->setObjectName(QStringLiteral("roadOffsetInfo"));
    // The mixed trace's text is wider than a dialog of two thirds of a small screen: wrapped,
    // it takes a second line instead of squashing the fields around it.
    offsetInfo_->setWordWrap(true);
    offsetInfo_->setStyleSheet(DialogParts::noteStyle());
    form->addRow(QStringLiteral("Offset:"), offsetInfo_);
    layer_ = DialogParts::layerCombo(QStringLiteral("roadLayer"), drawing_, QStringLiteral("Estradas"));
    form->addRow(QStringLiteral("Camada:"), layer_);
    column->addLayout(form);
}

void RoadDialog::buildResult(QVBoxLayout* column, const QString& perimeterLayer, QSettings& store)
{
    column->addWidget(DialogParts::section(QStringLiteral("Resultado")));
    // Built before extend_, whose enabled state is read from this box.
    clip_ = DialogParts::clipBox(QStringLiteral("roadClip"), !perimeter_.isEmpty(),
                                 QStringLiteral("a estrada não passa do imóvel"), perimeterLayer, store,
                                 QStringLiteral("Estrada/recortar"));
    column->addWidget(clip_);
    extend_ = new QCheckBox(QStringLiteral("Prolongar as pontas até o perímetro (o excesso é recortado)"));
    extend_->setObjectName(QStringLiteral("roadExtend"));
    extend_->setToolTip(QStringLiteral("Ponta a até 1 largura da divisa é esticada até passar dela e o recorte tira o "
                                       "excesso — a estrada termina rente à divisa, no ângulo dela. Ponta longe (sede, "
                                       "curral) fica onde foi clicada."));
    extend_->setChecked(store.value(QStringLiteral("Estrada/prolongar"), true).toBool());
    // Stretched ends run past the perimeter and only clipping cuts them flush, so stretching is
    // offered only along with it. Disabling the box keeps its tick, which is why readers test
    // isEnabled() as well as isChecked().
    extend_->setEnabled(clip_->isEnabled() && clip_->isChecked());
    column->addWidget(extend_);
    keepLine_ = new QCheckBox(QStringLiteral("Manter a linha desenhada (eixo / lateral)"));
    keepLine_->setObjectName(QStringLiteral("roadKeepLine"));
    keepLine_->setChecked(store.value(QStringLiteral("Estrada/manterLinha"), false).toBool());
    column->addWidget(keepLine_);
    info_ = DialogParts::infoLabel(QStringLiteral("roadInfo"));
    column->addWidget(info_);
}

void RoadDialog::buildButtons(QVBoxLayout* column)
{
    auto* buttons = new QDialogButtonBox;
    create_ = DialogParts::createButton(buttons, QStringLiteral("✔ Criar Estrada"), QStringLiteral("roadCreate"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("roadCancel"));
    // Both ways out lead to done(). Accepting stores the settings but does not write the road;
    // that is a separate call to apply().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    create_->setDefault(true);
}

// Also covers a dialog destroyed without passing through done(). The pointer is not owned, so the
// drawing must outlive the dialog unless it is null.
RoadDialog::~RoadDialog()
{
    if (drawing_)
        drawing_->clearPreview();
}

RoadBuffer::Rings RoadDialog::compute() const
{
    const double w = width_->value();
    const bool haveperimeter = !perimeter_.isEmpty();
    const bool extend = extend_->isEnabled() && extend_->isChecked() && clip_->isChecked() && haveperimeter;
    const int checked = sides_->checkedId();
    RoadBuffer::Rings polygons;
    if (!mixed_) {
        // The width doubles as the largest gap: at 8 m, an end 6 m from the perimeter is stretched
        // and one 9 m away stays where it was drawn.
        const RoadBuffer::Ring line = extend ? RoadBuffer::extendEnds(trace_, w, perimeter_, w) : trace_;
        // checkedId() is -1 when no button is checked; max turns that into Axis.
        polygons = RoadBuffer::roadPolygons(line, w, static_cast<RoadBuffer::Side>(std::max(0, checked)));
    } else {
        QVector<RoadBuffer::Side> sides;
        // One side per segment, so 5 points give 4 entries. A segment with no mark, or with mark
        // 0, stays on the axis.
        for (int i = 0; i + 1 < trace_.size(); ++i) {
            int side = 0;
            if (i < marks_.size() && marks_[i] != 0) {
                // An explicit left or right applies to every side-drawn segment. On automatic,
                // each segment is tested separately, so one road may change sides along the trace;
                // where both sides or neither lie inside, insideSide() gives 0 and left is taken.
                side = checked;
                if (side == 0) {
                    side = RoadBuffer::insideSide(trace_, std::size_t(i), w, perimeter_);
                    if (side == 0)
                        side = 1;
                }
            }
            sides << static_cast<RoadBuffer::Side>(side);
        }
        // Stretching comes after this step because extendEnds() drops repeated points, which would
        // shift the segments against marks_. It also makes the stretch follow the road's own
        // centre line instead of the drawn edge.
        RoadBuffer::Ring axis = RoadBuffer::axisOfMixed(trace_, sides, w);
        if (extend)
            axis = RoadBuffer::extendEnds(axis, w, perimeter_, w);
        // The side choices are already worked into this line, so the strip takes half the width on
        // each side of it.
        polygons = RoadBuffer::roadPolygons(axis, w, RoadBuffer::Axis);
    }
    // Comes last, to cut off what the stretching added. It can split the strip into several
    // polygons or leave none.
    if (clip_->isChecked() && haveperimeter)
        polygons = RoadBuffer::clipToPerimeter(polygons, perimeter_);
    return polygons;
}

// Const for callers, yet it updates the cache: constness does not pass through the unique_ptr, and
// the counter is mutable.
RoadBuffer::Rings RoadDialog::roadPolygons() const
{
    Cache& c = *cache_;
    const double w = width_->value();
    const int side = sides_->checkedId();
    const bool clip = clip_->isChecked();
    const bool extend = extend_->isEnabled() && extend_->isChecked();
    // Exact comparison of the widths is enough, since an untouched field returns the same double.
    // The valid flag lets an empty result be cached too, so a failed strip is not computed again.
    if (!c.valid || c.width != w || c.side != side || c.clip != clip || c.extend != extend) {
        c.polygons = compute();
        c.area = DialogParts::area(c.polygons);
        c.width = w;
        c.side = side;
        c.clip = clip;
        c.extend = extend;
        c.valid = true;
        ++computations_;
    }
    return c.polygons;
}

int RoadDialog::computations() const { return computations_; }

double RoadDialog::totalAreaM2() const
{
    // Called only to bring the cache up to date; without it the area could belong to an earlier
    // state.
    roadPolygons();
    return cache_->area;
}

QString RoadDialog::layer() const
{
    const QString name = layer_->currentText().trimmed();
    return name.isEmpty() ? QStringLiteral("Estradas") : name;
}

int RoadDialog::apply()
{
    const RoadBuffer::Rings polygons = roadPolygons();
    if (polygons.isEmpty() || !drawing_)
        return 0;
    // Reached only when there is something to write; on the early return above, the preview stays.
    drawing_->clearPreview();
    RoadBuffer::Rings lines;
    // The kept line is the trace as drawn, neither stretched nor moved to the road's centre.
    if (keepLine_->isChecked())
        lines << trace_;
    drawing_->addPolylines(polygons, layer(), lines, QString());
    // Counts the polygons alone: two pieces and a kept line return 2.
    return int(polygons.size());
}

void RoadDialog::refresh()
{
    const double w = width_->value();
    const QString half = br().toString(w / 2, 'f', 2);
    const QString whole = br().toString(w, 'f', 2);
    if (mixed_)
        offsetInfo_->setText(
            QStringLiteral("eixo: %1 m de cada lado · lateral: %2 m pro lado da estrada (emendas sem degrau)")
                .arg(half, whole));
    else if (sides_->checkedId() != 0)
        offsetInfo_->setText(QStringLiteral("%1 m pro lado escolhido").arg(whole));
    else
        offsetInfo_->setText(QStringLiteral("%1 m de cada lado do eixo").arg(half));

    // Must come before the area is read, because this call is what updates it for the current
    // controls.
    const RoadBuffer::Rings polygons = roadPolygons();
    const double s = cache_->area;
    // The area is in square metres, and 10,000 of them make a hectare: 12,500 m² is passed on as
    // 1.25. The number of polygons is shown only when there is more than one.
    if (!polygons.isEmpty())
        info_->setText(QStringLiteral("Prévia no desenho (laranja) · Área: <b>%1 ha</b> (%2 m²)%3")
                           .arg(LandTable::fmtHa(s / 10000.0), br().toString(s, 'f', 1),
                                polygons.size() > 1 ? QStringLiteral(" · %1 polígonos").arg(polygons.size())
                                                    : QString()));
    else if (clip_->isChecked())
        info_->setText(QStringLiteral(
            "⚠ A estrada fica toda fora do Perímetro — desmarque \"Recortar\" ou confira o traçado."));
    else
        info_->setText(QStringLiteral("⚠ Não deu pra montar a faixa — confira o traçado."));
    // Runs for an empty result as well, so the shared code receives the empty list instead of
    // being skipped.
    DialogParts::finishRefresh(this, info_, damaged_, create_, drawing_, polygons);
}

bool RoadDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // Only the option labels carry this property; events of other watched objects go on to the
        // base class.
        const QVariant side = watched->property("roadSide");
        if (side.isValid()) {
            // The text of a disabled option (Automático without a perimeter) selects nothing.
            QAbstractButton* button = sides_->button(side.toInt());
            if (button && button->isEnabled())
                button->setChecked(true);
            // Needed because setChecked() does not emit idClicked. If the selection did not
            // change, the polygons come from the cache.
            refresh();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RoadDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    verdantiAjustarAltura(this);
}

void RoadDialog::done(int result)
{
    // Cancelling leaves the stored choices as they were. For a mixed trace the side is not stored,
    // since its id 0 means automatic and would be read back as the axis.
    if (result == QDialog::Accepted) {
        QSettings store = settings();
        if (!mixed_)
            store.setValue(QStringLiteral("Estrada/lado"), sides_->checkedId());
        store.setValue(QStringLiteral("Estrada/largura"), width_->value());
        if (clip_->isEnabled())
            store.setValue(QStringLiteral("Estrada/recortar"), clip_->isChecked());
        // Unticking the clipping disables this box, and its stored preference is then left alone
        // instead of being overwritten.
        if (extend_->isEnabled())
            store.setValue(QStringLiteral("Estrada/prolongar"), extend_->isChecked());
        store.setValue(QStringLiteral("Estrada/manterLinha"), keepLine_->isChecked());
    }
    if (drawing_)
        drawing_->clearPreview();
    // Called last because it hides the dialog and emits the finished signals; by then the settings
    // are stored and the preview is cleared.
    QDialog::done(result);
}
