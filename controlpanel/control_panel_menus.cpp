/*
 * Builds the menu bar from literal labels and fixed command ids. Only Help depends on the input:
 * it gains an "Open Manual" submenu, with one item per manual, when the vector is not empty.
 */
#include "control_panel_menus.h"

#include "control_panel_app.h"

#include "product_texts.h"

#include <gp/string_table.h>

namespace {

namespace Command = ControlPanelCommand;

// Every plain item goes through here, so the last two insertItem arguments are 0 for each of them.
void addItem(HV::UIA::HMenu& menu, const std::u16string& text, int commandId) {
    menu.insertItem(-1, text, commandId, 0, 0);
}

}  // namespace

HV::UIA::HMenuBar buildMenuBar(const std::vector<HV::GP::Path>& manuals) {
    HV::UIA::HMenuBar bar;
    bar.create();

    HV::UIA::HPopupMenu file;
    file.create();
    addItem(file, u"Enable auto start on login", Command::kAutoStart);
    addItem(file, u"Hide Window on Startup", Command::kStartMinimized);
    file.insertSeparator(-1);
    addItem(file, u"E&xit", Command::kQuit);
    bar.insertSubMenu(-1, u"&File", file);

    HV::UIA::HPopupMenu view;
    view.create();
    addItem(view, u"Show Tooltips", Command::kShowTooltips);
    bar.insertSubMenu(-1, u"&View", view);

    HV::UIA::HPopupMenu help;
    help.create();
    if (!manuals.empty()) {
        HV::UIA::HPopupMenu list;
        list.create();
        for (std::size_t i = 0; i < manuals.size(); ++i) {
            // Manual ids run on from kFirstManual in vector order, so an id minus kFirstManual is
            // the manual's index: with three manuals the items get kFirstManual, kFirstManual + 1
            // and kFirstManual + 2.
            addItem(list, manuals[i].getFileName(true), Command::kFirstManual + static_cast<int>(i));
        }
        help.insertSubMenu(-1, HV::GP::applicationStrings().get("Open Manual"), list);
        help.insertSeparator(-1);
    }
    addItem(help, u"Visit " + std::u16string(ControlPanelTexts::kProductName) + u" on the web",
            Command::kProductInfo);
    addItem(help, u"Visit the Knowledge Base", Command::kKnowledgeBase);
    help.insertSeparator(-1);
    addItem(help, u"&About " + std::u16string(ControlPanelTexts::kProductName) + u" Control Panel",
            Command::kAbout);
    bar.insertSubMenu(-1, u"&Help", help);
    return bar;
}
