// The whole host file-system layer in one include.
#pragma once

#include "platform/fs/attributes.h"
#include "platform/fs/case_rule.h"
#include "platform/fs/confined.h"
#include "platform/fs/copy_ahead.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/folder_search.h"
#include "platform/fs/folder_walk.h"
#include "platform/fs/late_release.h"
#include "platform/fs/mask.h"
#include "platform/fs/program_folder.h"
#include "platform/fs/read_file.h"
#include "platform/fs/result.h"
#include "platform/fs/safe_copy.h"
#include "platform/fs/volumes.h"
