#include "loader/main_form.h"

void TLoaderByDervo::Button25Click() { CheckForUpdate(); }

// The update check: nothing is asked of the server until the updater's side is in place.
void TLoaderByDervo::CheckForUpdate() {}
