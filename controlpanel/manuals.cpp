#include "manuals.h"

#include <gp/directory_iterator.h>
#include <gp/file_types.h>

std::vector<HV::GP::Path> findManuals(const HV::GP::Path& programFile) {
    std::vector<HV::GP::Path> manuals;
    HV::GP::Path folder;
    folder.setDirectory(programFile.getDirectory(true) + u"Documentation", true);
    if (!folder.directoryExists()) return manuals;

    namespace FileTypes = HV::GP::FileTypes;
    FileTypes::init();
    const HV::GP::RegistrationScope scope = FileTypes::beginRegistration();
    HV::GP::FileType* pdf = FileTypes::registerType(u"PDF Document", u"PDF Documents", u"pdf");
    // The scope is closed before the walk: a rollback inside an open scope does nothing, which
    // would leave the temporary type registered for the rest of the run.
    FileTypes::endRegistration(scope);
    // Without the type the filter would let every entry through: no manuals then.
    if (pdf) {
        HV::GP::DirectoryIterator walk(pdf, folder, 0);
        HV::GP::Path entry;
        while (walk.next(entry)) manuals.push_back(entry);
    }
    FileTypes::rollback(scope);
    return manuals;
}
