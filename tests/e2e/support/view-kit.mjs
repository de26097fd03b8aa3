// The page view's zoom as a student sets it.
import { Key } from 'selenium-webdriver';
import { waitFor } from '../harness.mjs';
import { quickField } from './reference-kit.mjs';

// The scale the view draws the pages at.
export const pageScale = (driver) => driver.executeScript('return parseFloat(document.documentElement.style.getPropertyValue("--page-scale"))');

// View > Zoom's dialog, the percent typed and Enter (nothing to do at that zoom already).
export async function zoomThroughDialog(driver, percent) {
  if (Math.abs(await pageScale(driver) - percent / 100) < 0.001) return;
  await driver.findElement({ css: '.ribbon-tab[data-tab="view"]' }).click();
  await (await waitFor(driver, async () => { const b = await driver.findElement({ id: 'zoomDialogButton' }); return (await b.isDisplayed()) && b; })).click();
  (await quickField(driver, 'zoom', String(percent))).sendKeys(Key.ENTER);
  await waitFor(driver, async () => Math.abs(await pageScale(driver) - percent / 100) < 0.001);
}
