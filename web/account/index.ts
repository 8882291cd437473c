// The account: the site origin, the fetch over the site proxy, the account client with its
// token bridge, the wording of its errors and the services the Settings panel uses.
export { SITE_ORIGIN, accountOrigin, clientName } from "./site";
export { netFetch, makeNetFetch } from "./net-fetch";
export { AccountCheckError, AccountClient, AccountError, type AccountUser } from "./client";
export { loadToken, nativeTokens, type TokenBridge } from "./tokens";
export { rewordError, syncErrorText, ACCOUNT_ERROR_REWORDINGS } from "./reword";
export { accountServices, type AccountServices } from "./services";
