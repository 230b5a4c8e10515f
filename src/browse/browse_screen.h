// The browse screen (main menu V): the catalog as numbered lists.
#pragma once

void viewCatalog();
