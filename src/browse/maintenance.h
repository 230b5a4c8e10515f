// Comments, the comment buffer, erasing entries and deleting volumes.
#pragma once

void deleteVolumes();
