#pragma once
// Every header of the file layer (src/platform/files), for the callers not yet
// including the ones they use.
#include "platform/files/AppendDescriptor.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/FileEntries.h"
#include "platform/files/FileStamp.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/InterruptedWrites.h"
#include "platform/files/KeptAppends.h"
#include "platform/files/KeptDescriptors.h"
#include "platform/files/KeptNoteFile.h"
#include "platform/files/OpenedFiles.h"
#include "platform/files/PiecewiseFileWriter.h"
#include "platform/files/ReadFile.h"
#include "platform/files/RewriteInPlace.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/files/WriteInsideFile.h"
