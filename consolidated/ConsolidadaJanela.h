#pragma once
// The Área Consolidada window's shared state and its result steps, between the command that
// builds the window (ConsolidadaJanela.cpp) and the steps that show, choose and write the pieces
// (ConsolidadaResultado.cpp). Internal to the command.
#include "Consolidada.h"
#include "module/ZavriHost.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <memory>

class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace ConsolidadaJanela {

// Held by every handler through a shared pointer. The widget pointers are valid while `janela`
// is: steps that may run after the window is gone (the click callbacks) test it first.
struct Estado {
    ZavriHost* host = nullptr;
    // Borrowed from the host at opening; used only while it is still the host's active drawing.
    ZavriDesenho* desenho = nullptr;
    QPointer<QDialog> janela;
    QStringList camadas;
    QHash<QString, int> fechadosPorCamada;
    QHash<QString, int> abertosPorCamada;
    // Objects of the last Prévia that lost vertices on reading, for the warning under its result.
    int danificados = 0;
    std::shared_ptr<QVector<Consolidada::Pedaco>> pedacos = std::make_shared<QVector<Consolidada::Pedaco>>();

    QComboBox* perimetro = nullptr;
    QComboBox* destino = nullptr;
    QTableWidget* tabela = nullptr;
    QDoubleSpinBox* minimo = nullptr;
    QRadioButton* soClique = nullptr;
    QRadioButton* todos = nullptr;
    QLabel* info = nullptr;
    QPushButton* gerar = nullptr;
};

// The window's drawing is still the one the host works in. Otherwise the info label says so
// (when the window still exists) and the caller leaves the drawing alone.
bool desenhoAtivo(Estado& e);

// The area in hectares, Brazilian form, 4 decimals, followed by " ha".
QString ha(double m2);
// The trimmed destination text, or "Area_Consolidada" when blank.
QString destino(const Estado& e);

void salvarAjustes(const Estado& e);
void mostrar(Estado& e, const QVector<Consolidada::Pedaco>& pedacos, bool todos);
void escolherNoClique(const std::shared_ptr<Estado>& e, const QVector<Consolidada::Pedaco>& pedacos,
                      const QPointF& ponto);
void cancelarClique(const std::shared_ptr<Estado>& e);
void gerar(Estado& e);

}  // namespace ConsolidadaJanela
