#include "BiomaIbge.h"

#include "BiomaDialog.h"
#include "PluginTema.h"
#include "ZavriHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace Bioma {

namespace {

const QString kTituloProgresso = QStringLiteral("Baixar do IBGE");
const QString kParou = QStringLiteral("o servidor do IBGE parou de responder");
const QString kGrande = QStringLiteral("o arquivo passa de 1 GiB");

// One blocking GET; the body, or empty with *erro set. The time-out counts inactivity.
QByteArray baixarUrl(QNetworkAccessManager& rede, const QUrl& url, QProgressDialog* progresso, QString* erro,
                     bool* cancelado, int inatividadeMs)
{
    if (cancelado && *cancelado)
        return {};
    QNetworkRequest pedido(url);
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    pedido.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Zavrida"));
    QNetworkReply* resposta = rede.get(pedido);

    QEventLoop laco;
    QTimer relogio;
    relogio.setSingleShot(true);
    relogio.setInterval(inatividadeMs);
    bool parou = false;
    bool grande = false;
    QObject::connect(&relogio, &QTimer::timeout, &laco, [&] {
        parou = true;
        resposta->abort();
    });
    QObject::connect(resposta, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    QObject::connect(resposta, &QNetworkReply::downloadProgress, &laco, [&](qint64 recebido, qint64 total) {
        if (total > kMaxCorpoIbge || recebido > kMaxCorpoIbge) {
            grande = true;
            resposta->abort();
            return;
        }
        relogio.start();
        if (progresso && total > 0) {
            progresso->setMaximum(int(total / 1024));
            progresso->setValue(int(recebido / 1024));
        }
    });
    if (progresso)
        QObject::connect(progresso, &QProgressDialog::canceled, &laco, [&] {
            if (cancelado)
                *cancelado = true;
            resposta->abort();
        });
    relogio.start();
    if (!resposta->isFinished())
        laco.exec();

    QByteArray corpo;
    if (resposta->error() != QNetworkReply::NoError || grande)
        *erro = grande ? kGrande : parou ? kParou : resposta->errorString();
    else
        corpo = resposta->readAll();
    resposta->deleteLater();
    return corpo;
}

// Only links that stay on the base folder's server are followed: a link without "//"
// such as "file:..." or "qrc:..." would otherwise resolve to a local file.
bool mesmoServidor(const QUrl& url, const QUrl& base)
{
    return url.isValid() && url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0;
}

QString nativo(const QString& caminho) { return QDir::toNativeSeparators(caminho); }

// Writes the body whole into `caminho`; false (and nothing left behind) when any step fails.
bool gravarInteiro(const QString& caminho, const QByteArray& dados)
{
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = f.write(dados) == dados.size() && f.flush();
    f.close();
    if (ok && f.error() == QFileDevice::NoError)
        return true;
    QFile::remove(caminho);
    return false;
}

// Puts `novo` in the place of `destino` so that a failure at any step leaves the
// previous file of that name where it was.
bool substituir(const QString& novo, const QString& destino, const QString& antigo)
{
    QFile::remove(antigo);
    const bool havia = QFile::exists(destino);
    if (havia && !QFile::rename(destino, antigo))
        return false;
    if (!QFile::rename(novo, destino)) {
        if (havia)
            QFile::rename(antigo, destino);
        return false;
    }
    if (havia)
        QFile::remove(antigo);
    return true;
}

}  // namespace

void baixarDoIbge(BiomaDialog* janela, int inatividadeMs)
{
    const std::shared_ptr<Estado> estado = janela->estado();
    const QUrl base(QSettings().value(QStringLiteral("Verdanti/biomaUrlPasta"), QString::fromLatin1(kUrlPastaIbge))
                        .toString(),
                    QUrl::TolerantMode);

    QString mensagem;
    QString guardado;
    bool cancelado = false;
    {
        QNetworkAccessManager rede;
        auto progresso = std::make_unique<QProgressDialog>(QStringLiteral("Consultando o IBGE..."),
                                                           QStringLiteral("Cancelar"), 0, 0, janela);
        progresso->setWindowTitle(kTituloProgresso);
        progresso->setWindowModality(Qt::WindowModal);
        progresso->setMinimumDuration(0);
        progresso->setAutoClose(false);
        progresso->setAutoReset(false);
        // A cancel between two downloads counts as well as one during a download.
        QObject::connect(progresso.get(), &QProgressDialog::canceled, progresso.get(), [&] { cancelado = true; });
        progresso->show();
        QCoreApplication::processEvents();
        QString erro;
        const auto listar = [&](const QUrl& url) {
            return lerListagemIbge(QString::fromUtf8(baixarUrl(rede, url, progresso.get(), &erro, &cancelado,
                                                               inatividadeMs)));
        };

        const Listagem raiz = listar(base);
        if (cancelado)
            return;
        QUrl zip = base.resolved(QUrl(raiz.arquivo));
        if (raiz.arquivo.isEmpty() || !mesmoServidor(zip, base))
            zip = base.resolved(QUrl(QString::fromLatin1(kZipPadraoIbge)));
        for (const QString& pasta : raiz.pastas) {
            const QUrl url = base.resolved(QUrl(pasta));
            if (!mesmoServidor(url, base))
                continue;
            const Listagem s = listar(url);
            if (cancelado)
                return;
            const QUrl candidato = url.resolved(QUrl(s.arquivo));
            if (!s.arquivo.isEmpty() && s.ano > raiz.ano && mesmoServidor(candidato, base)) {
                zip = candidato;
                break;
            }
        }

        const QString nome = nomeLocalIbge(zip.fileName(QUrl::FullyDecoded));
        progresso->setLabelText(
            QStringLiteral("Baixando %1 do IBGE...\n(só desta vez — fica guardado para as próximas)").arg(nome));
        erro.clear();
        const QByteArray dados = baixarUrl(rede, zip, progresso.get(), &erro, &cancelado, inatividadeMs);
        if (cancelado)
            return;
        const QString pasta = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                              QStringLiteral("/Biomas");
        const QString temporario = pasta + QStringLiteral("/baixando_") + nome;
        const QString destino = pasta + QLatin1Char('/') + nome;
        if (dados.isEmpty()) {
            mensagem = QStringLiteral("não foi possível baixar %1: %2")
                           .arg(zip.toString(), erro.isEmpty() ? QStringLiteral("arquivo vazio") : erro);
        } else if (!QDir().mkpath(pasta) || !gravarInteiro(temporario, dados)) {
            mensagem = QStringLiteral("não foi possível gravar em ") + nativo(pasta);
        } else {
            const Leitura teste = lerArquivo(temporario, QRectF(-48.9, -24.0, 0.01, 0.01));
            if (!teste.mensagemErro.isEmpty() || teste.registrosLidos <= 0) {
                QFile::remove(temporario);
                mensagem = QStringLiteral("o arquivo baixado não é o limite dos biomas (%1)")
                               .arg(teste.mensagemErro.isEmpty() ? QStringLiteral("sem registros")
                                                                 : teste.mensagemErro);
            } else if (!substituir(temporario, destino, pasta + QStringLiteral("/anterior_") + nome)) {
                QFile::remove(temporario);
                mensagem = QStringLiteral("não foi possível gravar ") + nativo(destino);
            } else {
                guardado = destino;
            }
        }
    }

    if (!guardado.isEmpty()) {
        estado->arquivoBiomas = guardado;
        QSettings().setValue(QStringLiteral("Verdanti/biomaArquivo"), guardado);
        if (estado->host)
            estado->host->showMessage(QStringLiteral("Bioma do Imóvel — limite dos biomas baixado do IBGE: ") +
                                      nativo(guardado));
        janela->atualizar();
        return;
    }
    janela->info()->setText(QStringLiteral("Baixar do IBGE: ") + mensagem +
                            QStringLiteral("\nConfira a internet ou use Escolher... com um arquivo já baixado."));
    janela->info()->setStyleSheet(QStringLiteral("color:") + PluginTema::erro() + QStringLiteral(";"));
}

}  // namespace Bioma
