#pragma once
// The Bioma do Imóvel window: the biome map, the optional map of the Atlantic
// Forest law's application area and the property perimeter, the biomes
// crossed with the perimeter as a live table, and the step that writes the
// result into the drawing.
//
// The window is non-modal and lives on its own after the command returns, so
// it is built to outlast what it works on: the host may close or switch the
// drawing without telling anyone, and it calls the perimeter pick back after
// nested event loops in which the window may have gone. Every handler that
// reaches the drawing asks `desenhoDisponivel` first, and the pick callbacks
// hold the window only through a guarded pointer.
//
// The download button and the export menu belong to handlers of their own
// files; they are connected through `setBaixar` and `setExportar` and stay
// disabled until then.
#include "BiomaImovel.h"

#include <QDateTime>
#include <QDialog>
#include <QPointF>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class ZavriDesenho;
class ZavriHost;

// The state of one biome window, shared by the window and every handler that
// reads or writes it. A new one has everything empty except host, drawing and zone.
struct Estado {
    ZavriHost* host = nullptr;
    // The drawing that was active when the window opened; never used before
    // BiomaDialog::desenhoDisponivel said it is still the active one.
    ZavriDesenho* desenho = nullptr;
    int fuso = 0;  // never 0 once the window exists
    QString arquivoBiomas;  // empty: none
    QString arquivoLei;  // empty: none
    QVector<QPointF> perimetro;  // drawing metres, no repeated closing vertex; < 3 points: none
    int perimetroDanificado = 0;  // 1 when the perimeter lost vertices that cannot be measured
    Bioma::Leitura leituraBiomas;
    Bioma::Leitura leituraLei;  // an empty reading while no law file is set
    QVector<Bioma::Feicao> biomasUtm;
    QVector<Bioma::Feicao> leiUtm;
    Bioma::Resultado resultado;
    bool calculado = false;  // the last refresh gave at least one biome row
};

class BiomaDialog : public QDialog {
    Q_OBJECT
public:
    // Builds the window over a state whose host, drawing, zone, files and
    // perimeter are filled in, and runs the first refresh. temBloco: the
    // drawing has an identification block.
    BiomaDialog(std::shared_ptr<Estado> estado, bool temBloco, QWidget* parent);
    ~BiomaDialog() override;

    const std::shared_ptr<Estado>& estado() const { return estado_; }

    // The one update step: reads both map files near the perimeter (decoding
    // each file only while its path, size or time changed since the last
    // read), converts them to drawing metres, crosses them with the perimeter
    // and fills the labels, the table and the buttons.
    void atualizar();

    // True while the window's drawing is still the host's active drawing;
    // otherwise the info label says so and the caller must leave every
    // drawing alone.
    bool desenhoDisponivel();

    QLabel* info() const { return info_; }

    // The download button runs this once it is set (then it is enabled); the
    // handler refreshes through atualizar() on success.
    void setBaixar(std::function<void()> handler);
    // The export menu's three actions run this with kind 0 (PDF), 1 (Word) or
    // 2 (image); the menu button is enabled while a result is shown and this is set.
    void setExportar(std::function<void(int tipo)> handler);

    // The text the info label shows when the drawing is gone or no longer active.
    static QString textoDesenhoIndisponivel();

private:
    struct Cache;

    void construir(bool temBloco);
    void escolherArquivo();
    void escolherLei();
    void removerLei();
    void escolherPerimetro();
    void aplicar();
    void ativarBotoes();

    std::shared_ptr<Estado> estado_;
    std::unique_ptr<Cache> cacheBiomas_;
    std::unique_ptr<Cache> cacheLei_;
    std::function<void()> baixar_;
    std::function<void(int)> exportar_;

    QLabel* arquivoLabel_ = nullptr;
    QLabel* leiLabel_ = nullptr;
    QLabel* perimetroLabel_ = nullptr;
    QTableWidget* tabela_ = nullptr;
    QLabel* info_ = nullptr;
    QPushButton* baixarBtn_ = nullptr;
    QPushButton* removerBtn_ = nullptr;
    QPushButton* aplicarBtn_ = nullptr;
    QToolButton* exportarBtn_ = nullptr;
    QCheckBox* inserir_ = nullptr;
    QCheckBox* bloco_ = nullptr;
};

namespace Bioma {

// The layer test of the automatic perimeter: the name without accents, lower-cased, starts
// with "perimetro". Pure.
bool camadaDePerimetro(const QString& camada);

// The object of greatest positive area on a perimeter layer, read through verdantiPontos
// (vertices that cannot be measured dropped) and its closing vertex dropped; lower index
// wins ties; empty when there is none. *danificado (when given) says whether the chosen
// object lost vertices. Reads the drawing only.
QVector<QPointF> perimetroAutomatico(ZavriDesenho* desenho, bool* danificado = nullptr);

// Label height of the Aplicar step for a property of `area` m²: sqrt(max(area, 1)) / 25, at
// least 2. Pure.
double alturaRotulo(double area);

// The Aplicar step on a computed state: replaces the "BIOMA - " layers by the biomes near the
// property with their labels, the law layer and the source note (inserir), writes the block
// field (bloco), stores the record "verdantiBioma", refreshes the views and reports the status
// line. The caller checked that the drawing is still the active one; does nothing when
// nothing was computed.
void aplicar(const Estado& estado, bool inserir, bool bloco);

}  // namespace Bioma
