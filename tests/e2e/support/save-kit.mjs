// Saving as a student does (Ctrl+S, the save panel answered, the owner's name given once) and reading
// the saved package's document back, for end-to-end tests that check what a file keeps.
import { packageEntry, saveNewProject } from './project-kit.mjs';

// Ctrl+S on a document not saved before: the save panel and the owner dialog.
export const saveAs = (driver, home, file) => saveNewProject(driver, home, file);

export const savedDocument = (file) => JSON.parse(packageEntry(file, 'document.json'));
