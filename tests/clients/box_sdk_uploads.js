// Box's own SDK (box-typescript-sdk-gen) against box-standin, with its base
// addresses set to the stand-in: the user, a new folder, a file in one
// request, one after a preflight, a large one through the SDK's chunked
// upload, and the folder listed a page at a time both ways Box pages.
// Usage: node box_sdk_uploads.js ORIGIN TOKEN FOLDER SMALL PREFLIGHTED LARGE
// Prints what it got as one JSON object.
'use strict';

const fs = require('fs');
const path = require('path');
const { BoxClient, BoxDeveloperTokenAuth } = require('box-typescript-sdk-gen');

async function allPages(client, folderId, queryParams, next) {
  const names = [];
  for (let pages = 0; pages < 20; ++pages) {
    const page = await client.folders.getFolderItems(folderId, { queryParams });
    names.push(...page.entries.map((entry) => entry.name));
    queryParams = next(queryParams, page);
    if (!queryParams) {
      return names;
    }
  }
  throw new Error('the listing never ended');
}

async function main() {
  const [origin, token, folderName, small, preflighted, large] = process.argv.slice(2);
  const client = new BoxClient({ auth: new BoxDeveloperTokenAuth({ token }) }).withCustomBaseUrls({
    baseUrl: origin,
    uploadUrl: origin + '/api',
    oauth2Url: origin + '/api/oauth2',
  });
  const user = await client.users.getUserMe();
  const folder = await client.folders.createFolder({ name: folderName, parent: { id: '0' } });
  const one = await client.uploads.uploadFile({
    attributes: { name: path.basename(small), parent: { id: folder.id } },
    file: fs.createReadStream(small),
  });
  const checked = await client.uploads.uploadWithPreflightCheck({
    attributes: {
      name: path.basename(preflighted),
      size: fs.statSync(preflighted).size,
      parent: { id: folder.id },
    },
    file: fs.createReadStream(preflighted),
  });
  const size = fs.statSync(large).size;
  const big = await client.chunkedUploads.uploadBigFile(
    fs.createReadStream(large), path.basename(large), size, folder.id);
  const byMarker = await allPages(client, folder.id, { usemarker: true, limit: 1 },
    (asked, page) => (page.nextMarker ? { ...asked, marker: page.nextMarker } : null));
  const byOffset = await allPages(client, folder.id, { offset: 0, limit: 2 },
    (asked, page) => (asked.offset + asked.limit < page.totalCount
      ? { ...asked, offset: asked.offset + asked.limit } : null));
  console.log(JSON.stringify({
    login: user.login,
    folder: folder.name,
    uploaded: [one.entries[0].name, checked.entries[0].name, big.name],
    bigSize: big.size,
    byMarker,
    byOffset,
  }));
}

main().catch((error) => {
  console.error('box SDK: ' + (error && error.message ? error.message : error));
  process.exit(1);
});
