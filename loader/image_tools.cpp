// Our own image tools: carried as resources for "Give me tools", run from the loader's folder.
#include "loader/carried_files.h"
#include "loader/child_program.h"
#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "loader/strings.h"
#include "loader/taken_names.h"

#include <QFile>

namespace {

// The tools "Give me tools" writes out: resource and file names, in the order written.
struct CarriedTool {
    const char* resource;
    const char* file;
};
constexpr CarriedTool kCarriedTools[] = {
    {"JOYPAD", "joytokey"},
    {"ISO2RAW", "iso2raw"},
    {"SATCONV", "satconv"},
    {"GENTOC", "gentoc"},
};

}  // namespace

bool TLoaderByDervo::Cexe(const std::string& folder) {
    std::vector<std::string> paths;
    for (const CarriedTool& tool : kCarriedTools) paths.push_back(folder + tool.file);
    if (!MayReplaceFiles(*environment.dialogs, this, paths)) return false;
    for (const CarriedTool& tool : kCarriedTools) {
        std::string path = folder + tool.file;
        if (!WriteCarriedFile(tool.resource, path)) {
            environment.dialogs->ShowMessage(this, QString("Cannot create file %1").arg(QFile::decodeName(path.c_str())));
            return false;
        }
    }
    return true;
}

void TLoaderByDervo::Button14Click() {
    std::optional<std::string> folder = environment.dialogs->ChooseFolder(this, "Choose your directory:");
    if (!folder) return;
    IncludeBackslash(*folder);
    Cexe(*folder);
}

bool TLoaderByDervo::RunImageTool(const char* tool, const std::vector<std::string>& arguments,
                                  const std::string& folder, std::string* failure) {
    std::string text = RunChildProgram(environment.ownFolder + tool, arguments, folder, WaitingHooks());
    if (failure) *failure = text;
    return text.empty();
}
