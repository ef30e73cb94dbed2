// The registry archive is outside input of any size and shape. The reader therefore asks the
// ZIP reader for one entry at a time, in archive order, and stops at the first one that has the
// main document's shape: the state rule needs entry names only, so nothing behind the main
// document is ever inflated, and each entry before it is let go before the next is decoded.
// What the central directory declares is weighed before anything is decoded, and an entry too
// large to hold a property's drawings is never decoded at all: a small archive can declare
// gigabytes, and decoding them first would freeze the host only to refuse the file after.
// Positions are checked once, here, so that no command ever projects a value that is not a
// longitude and a latitude; a position given as text, null or nothing is such a value, not 0.
#include "CarArquivo.h"

#include "formats/Geometria.h"
#include "formats/Zip.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CarArquivo {

const QStringList kHabilitados {QStringLiteral("SP")};

namespace {

// Far above any property's registry file (the sample's document holds 4,800 vertices in 150 KB
// of JSON), so that only a wrong or hostile file meets them. The texts below name them.
constexpr qint64 kMaxConteudo = qint64(256) << 20;  // declared by all entries together
constexpr qint64 kMaxDocumento = qint64(32) << 20;  // one entry that may be the main document
constexpr int kMaxFeicoes = 100000;
constexpr int kMaxTemas = 1000;
constexpr qint64 kMaxVertices = 500000;

using detail::Registro;

struct Unidade {
    int codigo;
    const char* sigla;
    const char* nome;
};

constexpr Unidade kUnidades[] = {
    {11, "RO", "Rondônia"},
    {12, "AC", "Acre"},
    {13, "AM", "Amazonas"},
    {14, "RR", "Roraima"},
    {15, "PA", "Pará"},
    {16, "AP", "Amapá"},
    {17, "TO", "Tocantins"},
    {21, "MA", "Maranhão"},
    {22, "PI", "Piauí"},
    {23, "CE", "Ceará"},
    {24, "RN", "Rio Grande do Norte"},
    {25, "PB", "Paraíba"},
    {26, "PE", "Pernambuco"},
    {27, "AL", "Alagoas"},
    {28, "SE", "Sergipe"},
    {29, "BA", "Bahia"},
    {31, "MG", "Minas Gerais"},
    {32, "ES", "Espírito Santo"},
    {33, "RJ", "Rio de Janeiro"},
    {35, "SP", "São Paulo"},
    {41, "PR", "Paraná"},
    {42, "SC", "Santa Catarina"},
    {43, "RS", "Rio Grande do Sul"},
    {50, "MS", "Mato Grosso do Sul"},
    {51, "MT", "Mato Grosso"},
    {52, "GO", "Goiás"},
    {53, "DF", "Distrito Federal"},
};

QString texto(const char* utf8) { return QString::fromUtf8(utf8); }

// Equal up to the last few bits of the larger value; a zero compares against an absolute 1e-12.
bool mesmoValor(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool mesmoPonto(const QPointF& a, const QPointF& b) { return mesmoValor(a.x(), b.x()) && mesmoValor(a.y(), b.y()); }

// The ring closed and turned as its place in the polygon asks: the first clockwise, the others
// counter-clockwise. False when it has too few points to be kept.
bool normalizado(const QJsonValue& posicoes, bool primeiro, Anel& anelOut)
{
    anelOut = detail::anel(posicoes.toArray());
    if (anelOut.size() <= 2)
        return false;
    if (!mesmoPonto(anelOut.first(), anelOut.last()))
        anelOut.append(anelOut.first());
    const bool horario = Geometria::signedArea(anelOut) < 0;
    if (horario != primeiro)
        std::reverse(anelOut.begin(), anelOut.end());
    return true;
}

// Appends the kept rings of one GeoJSON polygon (an array of rings) to the record.
void membro(const QJsonArray& aneis, Registro& r)
{
    bool comExterno = false;
    for (int i = 0; i < aneis.size(); ++i) {
        Anel a;
        if (!normalizado(aneis.at(i), i == 0, a))
            continue;
        if (i == 0)
            comExterno = true;
        r.aneis.append(a);
        r.papeis.append(i == 0 ? detail::Externo : comExterno ? detail::Furo : detail::Solto);
    }
}

// A value that is not a number (text, null, true, an array) is read as NaN, never as 0, so that
// the check of positions refuses it as it refuses any value outside the degrees. A missing
// latitude after a longitude still reads as 0, but a position with no value at all does not.
double numero(const QJsonValue& v) { return v.isDouble() ? v.toDouble() : std::numeric_limits<double>::quiet_NaN(); }

QPointF ponto(const QJsonArray& p)
{
    return QPointF(numero(p.at(0)), p.size() < 2 ? 0.0 : numero(p.at(1)));
}

bool emGraus(const QPointF& p) { return std::abs(p.x()) <= 180 && std::abs(p.y()) <= 90; }

bool comNumeros(const QPointF& p) { return !std::isnan(p.x()) && !std::isnan(p.y()); }

// The feature as the texts name it: its place in the file among the features, and its theme.
QString nomeDaFeicao(int indice, const QString& tipo)
{
    return QString::fromUtf8("%1ª feição do arquivo (%2)").arg(QString::number(indice + 1), tipo);
}

// The first reason the features cannot be drawn, or nothing: too many themes or vertices, or a
// position that is not a longitude and a latitude.
QString conferir(const QList<Feicao>& feicoes)
{
    QSet<QString> temas;
    for (const Feicao& f : feicoes) {
        temas.insert(f.tipo);
        if (temas.size() > kMaxTemas) {
            return texto("O arquivo tem mais de mil temas, muito além dos de um imóvel. Envie este arquivo para o "
                         "suporte da Lunobra conferir o formato do estado.");
        }
    }
    qint64 vertices = 0;
    for (int i = 0; i < feicoes.size(); ++i) {
        QList<Registro> rs;
        detail::registros(feicoes[i].geoJson, feicoes[i].area, rs);
        for (const Registro& r : rs) {
            for (const Anel& a : r.aneis) {
                vertices += a.size();
                if (vertices > kMaxVertices) {
                    return texto("O arquivo tem mais de 500 mil vértices, muito além dos desenhos de um imóvel. "
                                 "Envie este arquivo para o suporte da Lunobra conferir o formato do estado.");
                }
                if (!std::all_of(a.begin(), a.end(), comNumeros)) {
                    return texto("A %1 tem uma posição sem longitude e latitude em números (um texto, um nulo ou "
                                 "uma posição vazia). Envie este arquivo para o suporte da Lunobra conferir o "
                                 "formato do estado.")
                        .arg(nomeDaFeicao(i, feicoes[i].tipo));
                }
                if (!std::all_of(a.begin(), a.end(), emGraus)) {
                    return texto("Os desenhos do arquivo não estão em longitude e latitude: a %1 tem coordenadas "
                                 "fora de -180 a 180 e -90 a 90 graus. Envie este arquivo para o suporte da Lunobra "
                                 "conferir o formato do estado.")
                        .arg(nomeDaFeicao(i, feicoes[i].tipo));
                }
            }
        }
    }
    return {};
}

// The main document has a non-empty "geo" array whose first element names a theme and a geometry.
bool documentoPrincipal(const QJsonObject& documento)
{
    const QJsonArray geo = documento.value(QStringLiteral("geo")).toArray();
    if (geo.isEmpty() || !geo.first().isObject())
        return false;
    const QJsonObject primeiro = geo.first().toObject();
    return primeiro.contains(QStringLiteral("tipo")) && primeiro.contains(QStringLiteral("geoJson"));
}

// The entry name that carries the registration code, UF letters first: two '-' and a '.'.
QString nomeComCodigo(const QList<OdsWriter::ZipEntryInfo>& entradas)
{
    for (const OdsWriter::ZipEntryInfo& e : entradas) {
        if (e.name.count(QLatin1Char('-')) >= 2 && e.name.contains(QLatin1Char('.')))
            return e.name;
    }
    return {};
}

Arquivo falha(const QString& mensagem)
{
    Arquivo a;
    a.mensagemErro = mensagem;
    return a;
}

// Each outer ring with its holes beside it; a hole of no area takes nothing away and is left out.
void anexarPoligonos(const Registro& r, Camada& camada)
{
    auto semFecho = [](Anel a) {
        if (a.size() > 3 && mesmoPonto(a.first(), a.last()))
            a.removeLast();
        return a;
    };
    for (int i = 0; i < r.aneis.size();) {
        int fim = i + 1;
        if (r.papeis[i] == detail::Externo) {
            while (fim < r.aneis.size() && r.papeis[fim] == detail::Furo)
                ++fim;
        }
        QVector<Anel> furos;
        if (Geometria::signedArea(r.aneis[i]) != 0) {
            for (int k = i + 1; k < fim; ++k) {
                if (Geometria::signedArea(r.aneis[k]) != 0)
                    furos.append(semFecho(r.aneis[k]));
            }
        }
        if (!furos.isEmpty()) {
            camada.poligonos.append(semFecho(r.aneis[i]));
            camada.furos.append(furos);
        } else {
            for (int k = i; k < fim; ++k) {
                camada.poligonos.append(semFecho(r.aneis[k]));
                camada.furos.append(QVector<Anel>());
            }
        }
        i = fim;
    }
}

}  // namespace

Anel detail::anel(const QJsonArray& posicoes)
{
    Anel out;
    out.reserve(posicoes.size());
    for (const QJsonValue& v : posicoes) {
        const QJsonArray p = v.toArray();
        if (p.size() >= 2)
            out.append(ponto(p));
    }
    return out;
}

int detail::registros(const QJsonObject& geoJson, double area, QList<Registro>& saida)
{
    const QString tipo = geoJson.value(QStringLiteral("type")).toString();
    const QJsonArray coords = geoJson.value(QStringLiteral("coordinates")).toArray();
    if (tipo == QLatin1String("Point")) {
        saida.append(Registro {{Anel {ponto(coords)}}, 0, {}});
        return Ponto;
    }
    if (tipo == QLatin1String("MultiPoint")) {
        for (const QJsonValue& p : coords)
            saida.append(Registro {{Anel {ponto(p.toArray())}}, 0, {}});
        return Ponto;
    }
    if (tipo == QLatin1String("LineString")) {
        saida.append(Registro {{anel(coords)}, 0, {}});
        return Linha;
    }
    if (tipo == QLatin1String("MultiLineString")) {
        Registro r;
        for (const QJsonValue& l : coords)
            r.aneis.append(anel(l.toArray()));
        saida.append(r);
        return Linha;
    }
    if (tipo == QLatin1String("Polygon") || tipo == QLatin1String("MultiPolygon")) {
        Registro r;
        r.area = area;
        if (tipo == QLatin1String("Polygon")) {
            membro(coords, r);
        } else {
            for (const QJsonValue& m : coords)
                membro(m.toArray(), r);
        }
        if (!r.aneis.isEmpty())
            saida.append(r);
        return Poligono;
    }
    return Nenhum;
}

namespace {

// Why the archive or one of its entries could not be read, as the user is told it: only bytes
// that are no ZIP at all are "not a ZIP"; a ZIP that is damaged, encrypted or in ZIP64 says so.
QString motivoZip(const OdsWriter::ZipArchive& zip, const QString& entrada, const QString& erro)
{
    using Fault = OdsWriter::ZipArchive::Fault;
    const QString suporte = texto(" Envie este arquivo para o suporte da Lunobra conferir o formato do estado.");
    switch (zip.fault()) {
    case Fault::Zip64:
        return texto("O arquivo está no formato ZIP64, que o Importar CAR não lê (os .ret e .car do CAR são ZIP "
                     "comuns).") + suporte;
    case Fault::Encrypted:
        return texto("A entrada %1 do arquivo está criptografada (protegida por senha) e não pode ser lida. "
                     "Use o arquivo como o CAR o entrega, sem senha.")
            .arg(entrada);
    case Fault::Crc:
        return texto("O arquivo está danificado: a entrada %1 não confere com o seu CRC-32 (o conteúdo foi "
                     "alterado ou cortado). Confira se o arquivo foi copiado por inteiro.")
            .arg(entrada);
    case Fault::Unsupported:
        return texto("A entrada %1 do arquivo usa um método de compressão que o Importar CAR não lê.").arg(entrada)
            + suporte;
    case Fault::Damaged:
        return texto("O arquivo está danificado (%1). Confira se o arquivo foi copiado por inteiro.").arg(erro);
    case Fault::NotZip:
    case Fault::TooLarge:
    case Fault::None:
        break;
    }
    return texto("O arquivo não é um .ret ou .car do CAR (não abriu como ZIP).");
}

// The main document cannot be parsed: a number past what a double holds (1e400, 1e-400) says so,
// any other fault names itself; both name the entry and the place.
QString motivoJson(const QString& entrada, const QJsonParseError& erro)
{
    if (erro.error == QJsonParseError::IllegalNumber) {
        return texto("A entrada %1 do arquivo tem um número fora do alcance dos números que o programa lê (como "
                     "1e400), perto do caractere %2, e os desenhos do imóvel não puderam ser lidos. Envie este "
                     "arquivo para o suporte da Lunobra conferir o formato do estado.")
            .arg(entrada, QString::number(erro.offset));
    }
    return texto("A entrada %1 do arquivo não é um JSON válido (%2, perto do caractere %3), e os desenhos do imóvel "
                 "não puderam ser lidos. Envie este arquivo para o suporte da Lunobra conferir o formato do estado.")
        .arg(entrada, erro.errorString(), QString::number(erro.offset));
}

// Whether the bytes, past any leading white space, open a JSON object: an entry meant as a JSON
// document, whose parse failure is worth telling.
bool pareceJson(const QByteArray& dados)
{
    for (const char c : dados) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return c == '{';
    }
    return false;
}

}  // namespace

Arquivo ler(const QByteArray& bytes)
{
    const QString naoZip = texto("O arquivo não é um .ret ou .car do CAR (não abriu como ZIP).");
    OdsWriter::ZipArchive zip(bytes);
    if (!zip.error().isEmpty())
        return falha(motivoZip(zip, QString(), zip.error()));
    if (zip.entries().isEmpty())
        return falha(naoZip);

    qint64 declarado = 0;
    for (const OdsWriter::ZipEntryInfo& e : zip.entries())
        declarado += e.uncompressedSize;
    if (declarado > kMaxConteudo) {
        return falha(texto("O conteúdo do arquivo é grande demais para um .ret ou .car do CAR: as suas entradas "
                           "somam mais de 256 MiB descomprimidas. Confira se escolheu o arquivo certo."));
    }

    QJsonObject principal;
    bool achou = false;
    QString grandeDemais;  // the first entry passed over for its size
    QString semJson;  // why the first entry that opens a JSON object did not parse
    for (int i = 0; i < zip.entries().size() && !achou; ++i) {
        if (zip.entries()[i].uncompressedSize > kMaxDocumento) {
            if (grandeDemais.isEmpty())
                grandeDemais = zip.entries()[i].name;
            continue;
        }
        QString erro;
        const QByteArray dados = zip.decode(i, &erro);
        // As the whole-archive reader would: an entry that cannot be decoded spoils the archive.
        if (!erro.isEmpty())
            return falha(motivoZip(zip, zip.entries()[i].name, erro));
        QJsonParseError analise;
        const QJsonObject documento = QJsonDocument::fromJson(dados, &analise).object();
        if (analise.error != QJsonParseError::NoError && semJson.isEmpty() && pareceJson(dados))
            semJson = motivoJson(zip.entries()[i].name, analise);
        if (documentoPrincipal(documento)) {
            principal = documento;
            achou = true;
        }
    }
    if (!achou && !grandeDemais.isEmpty()) {
        return falha(texto("A entrada %1 do arquivo tem mais de 32 MiB descomprimida, grande demais para os desenhos "
                           "de um imóvel, e não foi lida. Envie este arquivo para o suporte da Lunobra conferir o "
                           "formato do estado.")
                         .arg(grandeDemais));
    }
    if (!achou && !semJson.isEmpty())
        return falha(semJson);
    if (!achou) {
        return falha(texto("Não encontrei os desenhos do imóvel no arquivo. Envie este arquivo para o suporte da "
                           "Lunobra conferir o formato do estado."));
    }

    Arquivo a;
    const QJsonObject imovel = principal.value(QStringLiteral("imovel")).toObject();
    a.nome = imovel.value(QStringLiteral("nome")).toString();
    a.codigoMunicipio = imovel.value(QStringLiteral("codigoMunicipio")).toInt(0);

    a.ufArquivo = nomeComCodigo(zip.entries());
    if (a.ufArquivo.left(3).endsWith(QLatin1Char('-')))
        a.uf = a.ufArquivo.left(2).toUpper();
    else
        a.uf = ufDoCodigoIbge(a.codigoMunicipio);

    for (const QJsonValue& v : principal.value(QStringLiteral("geo")).toArray()) {
        const QJsonObject elemento = v.toObject();
        Feicao f;
        f.tipo = elemento.value(QStringLiteral("tipo")).toString().trimmed();
        f.geoJson = elemento.value(QStringLiteral("geoJson")).toObject();
        f.area = elemento.value(QStringLiteral("area")).toDouble(0);
        if (f.tipo.isEmpty() || f.geoJson.isEmpty())
            continue;
        if (a.feicoes.size() == kMaxFeicoes) {
            a.feicoes.clear();
            a.mensagemErro = texto("O arquivo tem mais de 100 mil feições, muito além dos desenhos de um imóvel. "
                                   "Envie este arquivo para o suporte da Lunobra conferir o formato do estado.");
            return a;
        }
        a.feicoes.append(f);
    }
    if (a.feicoes.isEmpty()) {
        a.mensagemErro = texto("O arquivo não tem desenhos.");
        return a;
    }
    a.mensagemErro = conferir(a.feicoes);
    a.ok = a.mensagemErro.isEmpty();
    return a;
}

QList<Camada> camadas(const Arquivo& arquivo)
{
    QList<Camada> out;
    for (const Feicao& f : arquivo.feicoes) {
        QList<Registro> rs;
        const int tipo = detail::registros(f.geoJson, f.area, rs);
        if (tipo == detail::Nenhum || rs.isEmpty())
            continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const Camada& c) { return c.tema == f.tipo; });
        if (it == out.end()) {
            out.append(Camada {f.tipo, {}, {}, {}, {}});
            it = out.end() - 1;
        }
        for (const Registro& r : rs) {
            if (tipo == detail::Ponto)
                it->pontos.append(r.aneis.first().first());
            else if (tipo == detail::Poligono)
                anexarPoligonos(r, *it);
            else
                it->linhas += r.aneis;
        }
    }
    return out;
}

QList<Tema> resumir(const Arquivo& arquivo)
{
    QList<Tema> out;
    for (const Feicao& f : arquivo.feicoes) {
        QList<Registro> rs;
        const int tipo = detail::registros(f.geoJson, f.area, rs);
        if (tipo == detail::Nenhum || rs.isEmpty())
            continue;
        const QString geometria = tipo == detail::Ponto ? texto("ponto")
            : tipo == detail::Linha                     ? texto("linha")
                                                        : texto("polígono");
        auto it = std::find_if(
            out.begin(), out.end(), [&](const Tema& t) { return t.tipo == f.tipo && t.geometria == geometria; });
        if (it == out.end()) {
            out.append(Tema {f.tipo, 0, 0, geometria});
            it = out.end() - 1;
        }
        it->quantidade += int(rs.size());
        for (const Registro& r : rs)
            it->area += r.area;
    }
    return out;
}

QStringList ignoradas(const Arquivo& arquivo)
{
    QList<QPair<QString, QString>> chaves;  // (theme, GeoJSON type)
    QList<int> quantas;
    for (const Feicao& f : arquivo.feicoes) {
        QList<Registro> rs;
        if (detail::registros(f.geoJson, f.area, rs) != detail::Nenhum)
            continue;
        QString tipo = f.geoJson.value(QStringLiteral("type")).toString().trimmed();
        if (tipo.isEmpty())
            tipo = texto("sem tipo");
        const QPair<QString, QString> chave {f.tipo, tipo};
        const int i = int(chaves.indexOf(chave));
        if (i < 0) {
            chaves.append(chave);
            quantas.append(1);
        } else {
            ++quantas[i];
        }
    }
    QStringList out;
    for (int i = 0; i < chaves.size(); ++i) {
        out << texto("%1 — %2 feição(ões) %3 ignorada(s)")
                   .arg(chaves[i].first, QString::number(quantas[i]), chaves[i].second);
    }
    return out;
}

bool habilitado(const QString& uf) { return kHabilitados.contains(uf.trimmed().toUpper()); }

const QList<Estado>& estados()
{
    static const QList<Estado> lista = [] {
        QList<Estado> l;
        for (const Unidade& u : kUnidades) {
            const QString sigla = QString::fromLatin1(u.sigla);
            l.append(Estado {sigla, texto(u.nome), kHabilitados.contains(sigla)});
        }
        return l;
    }();
    return lista;
}

QColor corDoTema(const QString& tema)
{
    auto tem = [&](const char* palavra) { return tema.contains(QLatin1String(palavra)); };
    if (tema.startsWith(QLatin1String("AREA_IMOVEL")))
        return QColor(220, 30, 30);
    if (tema.startsWith(QLatin1String("ARL")) || tem("RESERVA_LEGAL"))
        return QColor(30, 140, 50);
    if (tema.startsWith(QLatin1String("APP")))
        return QColor(120, 200, 80);
    if (tem("CONSOLIDADA"))
        return QColor(200, 160, 60);
    if (tem("VEGETACAO"))
        return QColor(20, 100, 40);
    if (tem("RIO") || tem("NASCENTE") || tem("LAGO") || tem("RESERVATORIO") || tem("CURSO"))
        return QColor(30, 110, 220);
    if (tem("SEDE"))
        return QColor(110, 110, 110);
    return QColor(200, 60, 160);
}

QString nomeCamada(const QString& tema) { return QStringLiteral("CAR - ") + tema; }

QString ufDoCodigoIbge(int codigo)
{
    while (codigo >= 100)
        codigo /= 10;
    for (const Unidade& u : kUnidades) {
        if (u.codigo == codigo)
            return QString::fromLatin1(u.sigla);
    }
    return {};
}

}  // namespace CarArquivo
