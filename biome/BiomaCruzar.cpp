// The property's share of each biome, and the texts shown with it. The
// intersection itself is GEOS's (through the shared Geometria helper): the
// painter-path booleans lose area and merge pieces on exactly the kind of
// input a clipped map gives, many rings meeting the interest rectangle's
// edges. Everything is measured relative to the perimeter's first point, so
// that UTM northings of several million metres lose no square metre.
#include "BiomaImovel.h"

#include "formats/Geometria.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Bioma {

namespace {

Aneis deslocados(const Aneis& aneis, const QPointF& o)
{
    Aneis saida;
    saida.reserve(aneis.size());
    for (const Anel& anel : aneis) {
        if (anel.size() < 3)
            continue;
        Anel a;
        a.reserve(anel.size());
        for (const QPointF& p : anel)
            a.append(p - o);
        saida.append(std::move(a));
    }
    return saida;
}

}  // namespace

void converter(QVector<Feicao>& feicoes, const std::function<QPointF(const QPointF&)>& f)
{
    for (Feicao& feicao : feicoes)
        for (Anel& anel : feicao.aneis)
            for (QPointF& p : anel)
                p = f(p);
}

double areaPoligono(const Anel& anel) { return Geometria::area(anel); }

QRectF caixaDeInteresse(const Anel& anel, double margem)
{
    const Geometria::Box b = Geometria::boxOf(anel);
    if (b.isEmpty())
        return QRectF(0, 0, 0, 0);
    return QRectF(b.x0 - margem, b.y0 - margem, (b.x1 + margem) - (b.x0 - margem), (b.y1 + margem) - (b.y0 - margem));
}

QColor corDoBioma(const QString& nome)
{
    static const std::pair<const char*, const char*> tabela[] = {
        {"amazon", "#1B5E20"},  {"atlant", "#4CAF50"},  {"cerrado", "#D4A62A"},  {"caatinga", "#C67842"},
        {"pantanal", "#29B6F6"}, {"pampa", "#AED581"}, {"costeiro", "#26A69A"}, {"marinho", "#26A69A"},
    };
    const QString chave = semAcento(nome).toLower();
    for (const auto& [parte, cor] : tabela)
        if (chave.contains(QLatin1String(parte)))
            return QColor(QLatin1String(cor));
    const quint32 h = quint32(qHash(QStringView(nome), 0));
    return QColor::fromHsv(int(h % 360u), 140, 190, 255);
}

QString numero(double valor, int casas)
{
    const QString texto = QString::number(std::abs(valor), 'f', casas);
    const int ponto = int(texto.indexOf(QLatin1Char('.')));
    QString inteiro = ponto < 0 ? texto : texto.left(ponto);
    const QString fracao = ponto < 0 ? QString() : texto.mid(ponto + 1);
    for (int p = int(inteiro.size()) - 3; p > 0; p -= 3)
        inteiro.insert(p, QLatin1Char('.'));
    QString saida = valor < 0 ? QStringLiteral("-") : QString();
    saida += inteiro;
    if (casas > 0)
        saida += QLatin1Char(',') + fracao;
    return saida;
}

QString textoFonte(const Leitura& biomas, const Leitura* lei)
{
    auto versao = [](const Leitura& r) {
        return r.ano != 0 ? QStringLiteral(" (versão %1)").arg(r.ano) : QString();
    };
    auto arquivo = [](const Leitura& r) {
        return r.arquivo.isEmpty() ? QString() : QStringLiteral(" — arquivo %1").arg(r.arquivo);
    };
    QString t = QStringLiteral("Fonte: IBGE — Limite dos Biomas, escala 1:250.000") + versao(biomas) + arquivo(biomas);
    if (lei)
        t += QStringLiteral("; IBGE — Área de Aplicação da Lei nº 11.428/2006") + versao(*lei) + arquivo(*lei);
    return t + QStringLiteral(". Sistema de referência: SIRGAS 2000.");
}

QString textoDano(const Leitura& leitura)
{
    QStringList partes;
    if (leitura.partesDanificadas > 0)
        partes.append(QStringLiteral("%1 parte(s) com coordenadas inválidas ignorada(s)")
                          .arg(leitura.partesDanificadas));
    if (leitura.registrosDanificados > 0)
        partes.append(QStringLiteral("%1 registro(s) incompleto(s) ou ilegível(is) ignorado(s)")
                          .arg(leitura.registrosDanificados));
    return partes.join(QStringLiteral(" e "));
}

QString textoBloco(const Resultado& r)
{
    if (r.linhas.isEmpty())
        return {};
    // Whoever reads the block later sees only this text: a share measured on a damaged map says so.
    const QString aviso = r.danoBiomas.isEmpty() ? QString()
                                                 : QStringLiteral(" — arquivo do IBGE danificado, partes ignoradas");
    if (r.linhas.size() == 1 && r.semBioma <= 0)
        return r.linhas.first().nome + aviso;
    QStringList partes;
    for (const Linha& l : r.linhas)
        partes.append(QStringLiteral("%1 (%2%)").arg(l.nome, numero(l.percentual, 1)));
    return partes.join(QStringLiteral(" / ")) + aviso;
}

double areaDoImovel(const Anel& perimetro, QString* erro)
{
    if (perimetro.size() < 3)
        return 0;
    QString falha;
    const QVector<Geometria::Rings> cheio =
        Geometria::polygonsOf({deslocados({perimetro}, perimetro.first()).first()}, &falha);
    if (!falha.isEmpty()) {
        if (erro)
            *erro = falha;
        return 0;
    }
    double total = 0;
    for (const Geometria::Ring& anel : cheio.value(0))
        total += Geometria::signedArea(anel);
    return total > 0 ? total : 0;
}

double areaInterseccao(const Anel& perimetro, const Aneis& aneis, QString* erro)
{
    if (perimetro.size() < 3 || aneis.isEmpty())
        return 0;
    const QPointF o = perimetro.first();
    const Aneis regiao = deslocados(aneis, o);
    if (regiao.isEmpty())
        return 0;
    QString falha;
    const Geometria::Rings pecas = Geometria::intersectOdd({deslocados({perimetro}, o).first()}, regiao, &falha);
    if (!falha.isEmpty()) {
        if (erro)
            *erro = falha;
        return 0;
    }
    // Outer rings count positive and holes negative, so the plain sum is the net area.
    double total = 0;
    for (const Geometria::Ring& anel : pecas)
        total += Geometria::signedArea(anel);
    return total > 0 ? total : 0;
}

Resultado cruzar(const Anel& perimetro, const QVector<Feicao>& biomas, const QVector<Feicao>* lei)
{
    Resultado r;
    // The property is the region its biomes are cut from: a perimeter that crosses itself
    // counts each lobe once, as the intersections do, and the shares add up to the whole.
    const double a = areaDoImovel(perimetro, &r.erro);
    r.areaImovel = a / 10000;

    QStringList ordem;
    QHash<QString, Aneis> grupos;
    for (const Feicao& f : biomas) {
        auto it = grupos.find(f.nome);
        if (it == grupos.end()) {
            ordem.append(f.nome);
            it = grupos.insert(f.nome, {});
        }
        it->append(f.aneis);
    }
    double s = 0;
    for (const QString& nome : std::as_const(ordem)) {
        const double area = areaInterseccao(perimetro, grupos.value(nome), &r.erro);
        if (area < 1.0)
            continue;
        r.linhas.append(Linha{nome, area / 10000, a > 0 ? 100 * area / a : 0, corDoBioma(nome)});
        s += area;
    }
    std::stable_sort(r.linhas.begin(), r.linhas.end(),
                     [](const Linha& x, const Linha& y) { return x.hectares > y.hectares; });
    const double resto = (a - s) / 10000;
    r.semBioma = resto >= 0.0001 ? resto : 0;

    if (lei) {
        r.temLei = true;
        Aneis aneis;
        for (const Feicao& f : *lei)
            aneis.append(f.aneis);
        const double b = areaInterseccao(perimetro, aneis, &r.erro);
        r.leiHa = b / 10000;
        r.leiPct = a > 0 ? 100 * b / a : 0;
    }
    return r;
}

}  // namespace Bioma
