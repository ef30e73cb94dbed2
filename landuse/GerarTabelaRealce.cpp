// Highlights in the drawing: what a number of the Gerar Tabela window stands
// for, shown without leaving the window. The window is wired to these
// handlers already; they act once filled in here.
#include "GerarTabelaDialog.h"

void GerarTabelaDialog::selectLine(int) {}

void GerarTabelaDialog::showRemaining() {}

void GerarTabelaDialog::showOverlap(int) {}

void GerarTabelaDialog::conferenceLink(const QString&) {}
