/*
 * Assembles the help dialog in its constructor: a rich-text browser filled from help_html() above
 * one button that closes the dialog. The style sheets are templates whose names in braces are
 * colour roles, so each passes through with_colors before it reaches setStyleSheet. That happens
 * once per dialog, and nothing here recolours one that is already open.
 */
#include "app/helpdialog.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/sheets.h"

namespace {

// Declarations without a selector apply to the dialog and its child widgets alike, which is why
// the browser and the button bring sheets of their own: a child's sheet wins over its parent's.
const char* const kDialogSheet = "background: {panel_bg}; color: {text_primary}; border-radius: 8px;";
const char* const kBrowserSheet =
    "background: {secondary_dark}; color: {text_primary}; border: 1px solid {accent_dark}; "
    "border-radius: 4px; padding: 10px; font-size: 13px;";
// The button's white text is a fixed colour, not a palette role.
const char* const kCloseSheet =
    "QPushButton { background: {accent}; color: white; border-radius: 4px; padding: 8px; font-size: 13px; }\n"
    "QPushButton:hover { background: {accent_light}; }";

}  // namespace

// The adjacent literals join into one constant string, so a piece that breaks off in mid-sentence
// must end with a space. Attributes use single quotes and need no escaping inside the C++
// literals.
QString HelpDialog::help_html() {
  // The heading colour is a fixed literal that the theme switch leaves alone.
  return QStringLiteral(
      "<h2 style='color: #7289DA;'>Bienvenue dans VOQ</h2>\n"
      "<p><b>Objectif :</b> Cette application GUI permet la compression et la décompression de fichiers "
      "audio à l'aide d'algorithmes avancés pour réduire la taille des fichiers tout en maintenant leur "
      "qualité.</p>\n"
      "<p><b>Fonctionnalités :</b></p>\n"
      "<ul>\n"
      "<li>Charger des fichiers audio (WAV, MP3, FLAC, OGG) via glisser-déposer ou sélection de "
      "fichier.</li>\n"
      "<li>Appliquer la compression en utilisant diverses méthodes.</li>\n"
      "<li>Visualiser les formes d'onde originales et compressées.</li>\n"
      "<li>Lire les fichiers audio originaux et compressés pour comparaison.</li>\n"
      "<li>Afficher les statistiques de compression (réduction de taille, pourcentage).</li>\n"
      "</ul>\n"
      "<p><b>Algorithmes Utilisés :</b></p>\n"
      "<ul>\n"
      "<li><b>Codage de Huffman :</b> Une méthode de compression sans perte qui attribue des codes de "
      "longueur variable aux données en fonction de leur fréquence, réduisant ainsi les redondances.</li>\n"
      "<li><b>Compression LZW :</b> Un algorithme basé sur un dictionnaire qui construit des modèles pour "
      "remplacer les données répétées par des codes plus courts, efficace pour les séquences "
      "répétitives.</li>\n"
      "</ul>\n"
      "<p>Sélectionnez une méthode de compression dans le menu déroulant pour combiner ces algorithmes avec "
      "une modélisation psychoacoustique pour des résultats optimaux.</p>");
}

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Aide - Compresseur Audio"));
  setFixedSize(500, 400);
  setStyleSheet(with_colors(kDialogSheet));

  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(15, 15, 15, 15);
  // The dialog owns the layout from here on, and widgets added to it become the dialog's children,
  // so the objects made with new below are deleted with the dialog.
  setLayout(layout);

  auto* browser = new QTextBrowser;
  browser->setStyleSheet(with_colors(kBrowserSheet));
  // A clicked link would open in the desktop's browser instead of replacing the help text; the
  // present text contains none.
  browser->setOpenExternalLinks(true);
  browser->setHtml(help_html());
  layout->addWidget(browser);

  auto* close_button = new QPushButton(QStringLiteral("Fermer"));
  close_button->setStyleSheet(with_colors(kCloseSheet));
  // accept() hides the dialog and ends its exec() loop; it does not delete the dialog, which stays
  // with whoever created it.
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close_button);
}
